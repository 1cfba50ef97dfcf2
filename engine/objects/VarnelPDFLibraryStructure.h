// PDF objects, their pool, and the parser that turns PDF text into objects.
//
// Ownership contract:
// - Every object is created by one pool (TPDFStructure) and owned by it. Containers hold
//   plain pointers to their children and never free them; a value may be held by several
//   containers at once.
// - Remove(object) drops an object from the pool unless it is a shared name or some live
//   object of the pool still holds it. The memory itself is only given back by ClearPool or
//   the pool's destructor, so a pointer to a removed object stays readable until then.
// - A pointer to an object must never outlive the pool's owner.
// - Lookups never throw: missing keys, indexes out of range and references that do not
//   resolve give nullptr.
#pragma once

#include "objects/VarnelPDFLibraryBuffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvane {

class TPDFStructure;
class TPDFDictionary;
class TPDFArray;
class TPDFStream;
class TPDFName;

enum class TPDFKind : std::uint8_t { Null, Boolean, Numeric, String, Name, Array, Dictionary, Stream, IndRef };

class TPDFObject {
public:
    TPDFObject(const TPDFObject&) = delete;
    TPDFObject& operator=(const TPDFObject&) = delete;
    virtual ~TPDFObject() = default;

    TPDFKind Kind() const { return FKind; }
    TPDFStructure* Owner() const { return FOwner; }

    bool IsIndirect = false;
    std::uint32_t ObjNumber = 0;
    std::uint32_t GenNumber = 0;
    bool Changed = false;

    virtual bool IsChanged() const { return Changed; }
    // The object in PDF syntax.
    std::string ToText() const {
        std::string s;
        WriteText(s);
        return s;
    }
    // Appends the object's PDF syntax to out.
    virtual void WriteText(std::string& out) const = 0;
    virtual void Release();
    virtual void ShiftObjectNumbers(std::int64_t delta) { (void)delta; }
    virtual bool Refers(const TPDFObject* obj) const {
        (void)obj;
        return false;
    }

    bool IsRemoved() const { return FRemoved; }

protected:
    TPDFObject(TPDFStructure* owner, TPDFKind kind) : FOwner(owner), FKind(kind) {}
    TPDFStructure* FOwner;
    // Holding bookkeeping: a container calls these for each child it takes or drops.
    static void Hold(TPDFObject* child) {
        if (child) ++child->FHolders;
    }
    static void Unhold(TPDFObject* child) {
        if (child && child->FHolders > 0) --child->FHolders;
    }
    // Called when the pool drops this object: let go of the children.
    virtual void DropChildren() {}

private:
    friend class TPDFStructure;
    TPDFKind FKind;
    bool FRemoved = false;
    std::uint32_t FHolders = 0; // live containers holding this object
};

// Typed view of an object: nullptr when obj is null or of another kind.
template <typename T>
T* PDFCast(TPDFObject* obj) {
    return obj && obj->Kind() == T::KindTag ? static_cast<T*>(obj) : nullptr;
}
template <typename T>
const T* PDFCast(const TPDFObject* obj) {
    return obj && obj->Kind() == T::KindTag ? static_cast<const T*>(obj) : nullptr;
}

class TPDFNull final : public TPDFObject {
public:
    static constexpr TPDFKind KindTag = TPDFKind::Null;
    explicit TPDFNull(TPDFStructure* owner) : TPDFObject(owner, KindTag) {}
    void WriteText(std::string& out) const override { out += "null"; }
};

class TPDFBoolean final : public TPDFObject {
public:
    static constexpr TPDFKind KindTag = TPDFKind::Boolean;
    explicit TPDFBoolean(TPDFStructure* owner, bool v = false) : TPDFObject(owner, KindTag), FValue(v) {}
    bool Value() const { return FValue; }
    void SetValue(bool v) {
        FValue = v;
        Changed = true;
    }
    void WriteText(std::string& out) const override { out += FValue ? "true" : "false"; }

private:
    bool FValue;
};

class TPDFNumeric final : public TPDFObject {
public:
    static constexpr TPDFKind KindTag = TPDFKind::Numeric;
    explicit TPDFNumeric(TPDFStructure* owner, double v = 0) : TPDFObject(owner, KindTag), FValue(v) {}
    double Value() const { return FValue; }
    void SetValue(double v) {
        FValue = v;
        Changed = true;
    }
    // Rounded to nearest, ties to even; saturates, NaN gives 0.
    std::int32_t AsInteger() const;
    std::int64_t AsInt64() const;
    void WriteText(std::string& out) const override;

private:
    double FValue;
};

class TPDFString final : public TPDFObject {
public:
    static constexpr TPDFKind KindTag = TPDFKind::String;
    TPDFString(TPDFStructure* owner, std::string bytes = {}, bool hex = false)
        : TPDFObject(owner, KindTag), FBytes(std::move(bytes)), IsHex(hex ? 1 : 0) {}
    const std::string& Bytes() const { return FBytes; }
    void SetBytes(std::string b) {
        FBytes = std::move(b);
        Changed = true;
    }
    TPDFWide AsWideText() const;
    void WriteText(std::string& out) const override;

private:
    std::string FBytes;

public:
    std::uint8_t IsHex; // 0 literal, 1 hexadecimal: how ToText writes it
};

class TPDFName final : public TPDFObject {
public:
    static constexpr TPDFKind KindTag = TPDFKind::Name;
    TPDFName(TPDFStructure* owner, std::string text = {}) : TPDFObject(owner, KindTag), FText(std::move(text)) {}
    const std::string& Text() const { return FText; }
    void SetText(std::string t);
    bool Shared = false;
    void WriteText(std::string& out) const override;

private:
    std::string FText;
};

class TPDFIndRef final : public TPDFObject {
public:
    static constexpr TPDFKind KindTag = TPDFKind::IndRef;
    TPDFIndRef(TPDFStructure* owner, std::uint32_t n = 0, std::uint32_t g = 0)
        : TPDFObject(owner, KindTag), TargetNumber(n), TargetGeneration(g) {}
    std::uint32_t TargetNumber;
    std::uint32_t TargetGeneration;
    // The referred object through the pool's OnResolve; nullptr when unknown.
    TPDFObject* Target() const;
    void ShiftObjectNumbers(std::int64_t delta) override;
    void WriteText(std::string& out) const override;
};

class TPDFArray final : public TPDFObject {
public:
    static constexpr TPDFKind KindTag = TPDFKind::Array;
    explicit TPDFArray(TPDFStructure* owner) : TPDFObject(owner, KindTag) {}

    int Count() const { return static_cast<int>(FItems.size()); }
    TPDFObject* Item(int i) const {
        return i >= 0 && static_cast<std::size_t>(i) < FItems.size() ? FItems[i] : nullptr;
    }
    // Item i with a reference resolved (one level).
    TPDFObject* ResolvedItem(int i) const;
    // Number value of item i (resolved), or def when it is not a number.
    double NumberAt(int i, double def = 0) const;
    void Append(TPDFObject* obj);
    void ReplaceItem(int i, TPDFObject* obj);
    void DeleteItem(int i);
    void ReserveItems(int n);
    std::size_t Capacity() const { return FItems.capacity(); }
    bool AllNumeric() const;
    bool HasItemText(std::string_view text) const;
    int IndexOfReference(const TPDFIndRef* ref) const;
    const std::vector<TPDFObject*>& Items() const { return FItems; }

    bool IsChanged() const override;
    void WriteText(std::string& out) const override;
    void Release() override;
    void ShiftObjectNumbers(std::int64_t delta) override;
    bool Refers(const TPDFObject* obj) const override;

protected:
    void DropChildren() override;

private:
    std::vector<TPDFObject*> FItems;
};

struct TPDFPair {
    TPDFName* Key = nullptr;
    TPDFObject* Value = nullptr;
};

class TPDFDictionary final : public TPDFObject {
public:
    static constexpr TPDFKind KindTag = TPDFKind::Dictionary;
    explicit TPDFDictionary(TPDFStructure* owner) : TPDFObject(owner, KindTag) {}

    int Count() const { return static_cast<int>(FEntries.size()); }
    TPDFPair EntryAt(int i) const {
        return i >= 0 && static_cast<std::size_t>(i) < FEntries.size() ? FEntries[i] : TPDFPair{};
    }
    int IndexOfKey(std::string_view key) const;
    // The value of key; with resolve, a reference gives its target instead.
    TPDFObject* GetValue(std::string_view key, bool resolve = true) const;
    void SetPair(TPDFName* key, TPDFObject* value);
    void SetValue(std::string_view key, TPDFObject* value);
    void RemoveKey(std::string_view key);
    void DeleteKey(std::string_view key);
    void ClearEntries();
    std::string TypeName() const;
    std::int32_t GetInteger(std::string_view key, std::int32_t def) const;
    std::string GetText(std::string_view key) const;
    void CopyFrom(const TPDFDictionary* source);

    // Typed lookups (resolved): nullptr when missing or of another kind.
    TPDFDictionary* GetDictionary(std::string_view key) const;
    TPDFArray* GetArray(std::string_view key) const;
    TPDFStream* GetStream(std::string_view key) const;
    std::string GetName(std::string_view key) const; // name text or empty
    double GetNumber(std::string_view key, double def) const;
    bool GetBoolean(std::string_view key, bool def) const;
    const std::vector<TPDFPair>& Entries() const { return FEntries; }

    bool IsChanged() const override;
    void WriteText(std::string& out) const override;
    void Release() override;
    void ShiftObjectNumbers(std::int64_t delta) override;
    bool Refers(const TPDFObject* obj) const override;

protected:
    void DropChildren() override;

private:
    static constexpr std::size_t kIndexThreshold = 32;
    std::vector<TPDFPair> FEntries;
    // Key index, built on demand for large dictionaries and dropped on removals.
    mutable std::unique_ptr<std::unordered_map<std::string, int>> FIndex;
};

// Opaque per-stream cache (for example a parsed object stream), owned by the stream.
class TPDFStreamCache {
public:
    virtual ~TPDFStreamCache() = default;
};

// Resolves a reference without the pool's OnResolve (for objects outside a document's pool).
using TPDFResolver = std::function<TPDFObject*(const TPDFIndRef*)>;

class TPDFStream final : public TPDFObject {
public:
    static constexpr TPDFKind KindTag = TPDFKind::Stream;
    explicit TPDFStream(TPDFStructure* owner);

    // Decoding (DecodeStream) and compressing (SetCompressedContent) belong to the filters.
    TPDFDictionary* Dictionary() const { return FDictionary; }
    const std::string& RawData() const { return FRawData; }
    // Replaces the raw bytes and sets /Length to their count.
    void SetRawData(std::string bytes);
    // Stores bytes as they are, without /Filter and /DecodeParms.
    void SetContent(const std::string& bytes);
    void ReplaceDictionary(TPDFDictionary* dict);
    std::unique_ptr<TPDFStreamCache> CachedObjectStream;

    bool IsChanged() const override;
    void WriteText(std::string& out) const override;
    void Release() override;
    void ShiftObjectNumbers(std::int64_t delta) override;
    bool Refers(const TPDFObject* obj) const override;

protected:
    void DropChildren() override;

private:
    friend class TPDFStructure;
    TPDFDictionary* FDictionary = nullptr;
    std::string FRawData;
};

// A rectangle over an array of exactly four numbers; otherwise it has no array.
class TPDFRectangle {
public:
    TPDFRectangle() = default;
    explicit TPDFRectangle(TPDFArray* array);
    bool HasArray() const { return FArray != nullptr; }
    TPDFArray* Array() const { return FArray; }
    double Left() const;
    double Bottom() const;
    double Right() const;
    double Top() const;
    double Width() const { return Right() - Left(); }
    double Height() const { return Top() - Bottom(); }

private:
    TPDFArray* FArray = nullptr;
    TPDFNumeric* FLeft = nullptr;
    TPDFNumeric* FBottom = nullptr;
    TPDFNumeric* FRight = nullptr;
    TPDFNumeric* FTop = nullptr;
};

// The result of framing one indirect object.
struct TPDFIndirectRead {
    TPDFObject* Object = nullptr; // never nullptr
    std::size_t Start = 0;        // offset of the header
    std::size_t End = 0;          // offset just after the body (and stream data)
    bool Missing = false;         // no matching header near the offset
    bool LengthWrong = false;     // stream data found by searching for "endstream"
};

class TPDFStructure {
public:
    TPDFStructure();
    ~TPDFStructure();
    TPDFStructure(const TPDFStructure&) = delete;
    TPDFStructure& operator=(const TPDFStructure&) = delete;

    // Registers an object created with new for this pool; the pool owns it from now on.
    void Adopt(TPDFObject* obj);

    TPDFNull* NewNull();
    TPDFBoolean* NewBoolean(bool v);
    TPDFNumeric* NewNumeric(double v);
    TPDFName* NewName(std::string_view text);
    TPDFName* NewSharedName(std::string_view text);
    TPDFString* NewString(std::string bytes, bool hex = false);
    TPDFDictionary* NewDictionary();
    TPDFArray* NewArray();
    TPDFArray* NewArrayOf(const std::vector<TPDFObject*>& items);
    TPDFArray* NewIntegerArray(const std::vector<std::int32_t>& values);
    TPDFArray* NewRealArray(const std::vector<double>& values);
    TPDFIndRef* NewReference(std::uint32_t number, std::uint32_t generation);
    TPDFStream* NewStream(const std::string& bytes);
    TPDFStream* NewStreamOf(TPDFDictionary* dict, std::string bytes);

    void Remove(TPDFObject* obj);
    void ClearPool();

    // Parses one object from text; never nullptr (unreadable text gives a TPDFNull).
    TPDFObject* ParseObject(std::string_view text);
    // Parses one object starting at the 0-based offset start; consumed receives the bytes
    // from start to just after the object.
    TPDFObject* ParseObjectAt(std::string_view text, std::size_t start, std::size_t* consumed = nullptr);

    // Frames the indirect object number/generation near offset (from a cross-reference).
    TPDFIndirectRead ReadIndirectObject(std::string_view text, std::uint32_t number, std::uint32_t generation,
                                        std::int64_t offset);
    // Finds the data of the stream whose dictionary ends at p. /Length is read from dict;
    // when it is wrong, missing, dangling or not a number, the data runs up to "endstream"
    // (lengthWrong is then set).
    bool LocateStreamData(std::string_view text, std::size_t p, const TPDFDictionary* dict,
                          std::size_t& dataOffset, std::size_t& dataLength, bool* lengthWrong = nullptr);

    // Number text settings (decimals written for numbers).
    int NumberDigits = 4;
    std::string NumberMask = "0.0000";
    bool OneEntryPerLine = true;

    std::function<TPDFObject*(const TPDFIndRef*, std::uint32_t, std::uint32_t)> OnResolve;
    std::function<std::pair<std::uint32_t, std::uint32_t>(TPDFObject*)> OnMakeIndirect;

    // Objects registered and not removed.
    std::size_t LiveCount() const { return FLive; }
    // Whether obj is registered here and not removed.
    bool Contains(const TPDFObject* obj) const { return obj && obj->FOwner == this && !obj->FRemoved; }

    static bool IsSharedNameText(std::string_view text);

private:
    friend class TPDFName;
    void NoteName(TPDFName* name);
    void ForgetName(TPDFName* name);

    std::vector<TPDFObject*> FObjects;
    std::size_t FLive = 0;
    // First name object of the pool for each shared-list text.
    std::unordered_map<std::string, TPDFName*> FFirstShared;
};

// Follows references (bounded) to the object they name; nullptr stays nullptr.
TPDFObject* PDFResolve(TPDFObject* obj);
// The same through the given resolver (an empty one is none); nullptr for a reference it cannot end.
TPDFObject* PDFResolveWith(TPDFObject* obj, const TPDFResolver* resolver);

// PDF text strings <-> wide text.
TPDFWide PDFTextToWide(std::string_view bytes);
std::string WideToPDFText(std::u16string_view text);

// PDF syntax character classes.
inline bool IsPDFWhite(unsigned char c) { return c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32; }
inline bool IsPDFDelimiter(unsigned char c) {
    return c == '%' || c == '(' || c == ')' || c == '/' || c == '<' || c == '>' || c == '[' || c == ']' ||
           c == '{';
}
inline bool IsPDFDigit(unsigned char c) { return c >= '0' && c <= '9'; }
inline int PDFHexValue(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace corvane
