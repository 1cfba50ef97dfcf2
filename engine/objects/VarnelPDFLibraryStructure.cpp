/*
 * Implements the in-memory PDF object model: numbers, strings, names, references, arrays,
 * dictionaries and streams, each created and adopted by a TPDFStructure pool that becomes its
 * owner. Containers call Hold and Unhold on their children and pass replaced or deleted objects to
 * the pool's Remove, which only flags an object; the memory is freed in ClearPool, so stale
 * pointers stay readable until then. References resolve through the owner's OnResolve callback,
 * with chains limited to 32 steps. Each object serializes itself with WriteText, and IsChanged
 * reports an edit anywhere below a container. Text strings convert between PDF bytes
 * (PDFDocEncoding, or UTF-16 with a byte-order mark) and UTF-16.
 */
#include "objects/VarnelPDFLibraryStructure.h"

#include "objects/VarnelPDFLibraryMath.h"
#include "objects/VarnelPDFLibraryNumbers.h"

#include <cmath>
#include <algorithm>
#include <cstdio>

namespace corvane {

namespace {

// Bracketed list of the name texts the pool shares: NewSharedName hands out one name object per
// listed text. IsSharedNameText parses this list, so every entry must stay wrapped in its own
// brackets.
const char kSharedNames[] =
    "[MediaBox][Length][CropBox][Type][Subtype][Name][Pages][Page][Parent][Font][Contents][BaseFont][PDF]"
    "[Text][ImageB][ImageC][ImageI][Resources][ProcSet][ExtGState][Type1][TrueType][WinAnsiEncoding]"
    "[Filter][FlateDecode][Annot][URI][Goto][XYZ][xLVN][NorraPDF]";

// Uppercase hex digits indexed by a nibble (0 to 15), used for hex strings and for #xx escapes in
// names.
const char kHexDigits[] = "0123456789ABCDEF";

} // namespace

// ---------------------------------------------------------------- TPDFObject

void TPDFObject::Release() {
    // Without an owner there is no pool to mark, so an unowned object is left as it is.
    if (FOwner) FOwner->Remove(this);
}

// ---------------------------------------------------------------- numbers

std::int32_t TPDFNumeric::AsInteger() const { return RoundToInt32(FValue); }
std::int64_t TPDFNumeric::AsInt64() const { return RoundToInt64(FValue); }

void TPDFNumeric::WriteText(std::string& out) const {
    // Places come from the owning pool's NumberDigits, which ClearPool resets to 4; an unowned
    // number also uses 4, so 1/3 writes as "0.3333" either way.
    out += PDFNumberText(FValue, FOwner ? FOwner->NumberDigits : 4);
}

// ---------------------------------------------------------------- strings and names

TPDFWide TPDFString::AsWideText() const { return PDFTextToWide(FBytes); }

void TPDFString::WriteText(std::string& out) const {
    // Hex form: each byte becomes two uppercase digits, so the bytes "AB" write as <4142>; the
    // reserve covers the digits plus both brackets.
    if (IsHex) {
        out.reserve(out.size() + FBytes.size() * 2 + 2);
        out += '<';
        for (unsigned char c : FBytes) {
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 15];
        }
        out += '>';
        return;
    }
    // Literal form: backslash, both parentheses and the bytes 8, 9, 10, 12 and 13 are escaped;
    // every other byte, including other control bytes and bytes above 127, is copied as is.
    out.reserve(out.size() + FBytes.size() + 2);
    out += '(';
    for (char ch : FBytes) {
        switch (ch) {
        case 8: out += "\\b"; break;
        case 9: out += "\\t"; break;
        case 10: out += "\\n"; break;
        case 12: out += "\\f"; break;
        case 13: out += "\\r"; break;
        case '(': out += "\\("; break;
        case ')': out += "\\)"; break;
        case '\\': out += "\\\\"; break;
        default: out += ch;
        }
    }
    out += ')';
}

void TPDFName::SetText(std::string t) {
    // The pool indexes first-shared names by text, so the name is forgotten under its old text
    // before the change and noted under the new one after it; otherwise the index would keep a
    // stale key.
    if (FOwner) FOwner->ForgetName(this);
    FText = std::move(t);
    Changed = true;
    if (FOwner) FOwner->NoteName(this);
}

void TPDFName::WriteText(std::string& out) const {
    out += '/';
    // Bytes a name can't hold literally (space and below, 127 and above, the delimiters and '#'
    // itself) become #xx escapes, so the text "A B" writes as /A#20B.
    for (unsigned char c : FText) {
        bool escape = c <= 32 || c >= 127 || c == '#' || c == '%' || c == '(' || c == ')' || c == '/' ||
                      c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}';
        if (escape) {
            out += '#';
            out += kHexDigits[c >> 4];
            out += kHexDigits[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
}

// ---------------------------------------------------------------- references

TPDFObject* TPDFIndRef::Target() const {
    // An unowned reference, or a pool with no resolver set, resolves to null rather than to
    // itself.
    if (!FOwner || !FOwner->OnResolve) return nullptr;
    return FOwner->OnResolve(this, TargetNumber, TargetGeneration);
}

void TPDFIndRef::ShiftObjectNumbers(std::int64_t delta) {
    // Widened to 64 bits so the sum can't wrap, then clamped to 0..UINT32_MAX: number 5 shifted by
    // -10 becomes 0.
    std::int64_t n = static_cast<std::int64_t>(TargetNumber) + delta;
    if (n < 0) n = 0;
    if (n > UINT32_MAX) n = UINT32_MAX;
    TargetNumber = static_cast<std::uint32_t>(n);
}

void TPDFIndRef::WriteText(std::string& out) const {
    out += std::to_string(TargetNumber);
    out += ' ';
    out += std::to_string(TargetGeneration);
    out += " R";
}

TPDFObject* PDFResolve(TPDFObject* obj) {
    // Follows a reference chain at most 32 steps; a chain still ending in a reference after that,
    // such as a reference that resolves to itself, gives null, as does a reference whose target is
    // null.
    for (int i = 0; i < 32 && obj; ++i) {
        auto* ref = PDFCast<TPDFIndRef>(obj);
        if (!ref) return obj;
        obj = ref->Target();
    }
    return PDFCast<TPDFIndRef>(obj) ? nullptr : obj;
}

TPDFObject* PDFResolveWith(TPDFObject* obj, const TPDFResolver* resolver) {
    // A missing or empty resolver falls back to each reference's own owner; otherwise the same
    // 32-step limit applies.
    if (!resolver || !*resolver) return PDFResolve(obj);
    for (int i = 0; i < 32 && obj; ++i) {
        auto* ref = PDFCast<TPDFIndRef>(obj);
        if (!ref) return obj;
        obj = (*resolver)(ref);
    }
    return PDFCast<TPDFIndRef>(obj) ? nullptr : obj;
}

// ---------------------------------------------------------------- arrays

TPDFObject* TPDFArray::ResolvedItem(int i) const {
    TPDFObject* obj = Item(i);
    // Only references are resolved, so a direct item comes back as stored, and an unresolvable
    // chain gives null.
    return PDFCast<TPDFIndRef>(obj) ? PDFResolve(obj) : obj;
}

double TPDFArray::NumberAt(int i, double def) const {
    // A missing, non-numeric or unresolvable item gives def: for [1 /A], index 1 gives def.
    auto* n = PDFCast<TPDFNumeric>(ResolvedItem(i));
    return n ? n->Value() : def;
}

void TPDFArray::Append(TPDFObject* obj) {
    FItems.push_back(obj);
    Hold(obj);
    Changed = true;
}

void TPDFArray::ReplaceItem(int i, TPDFObject* obj) {
    // An out-of-range index is ignored without any change or Changed flag.
    if (i < 0 || static_cast<std::size_t>(i) >= FItems.size()) return;
    TPDFObject* old = FItems[i];
    FItems[i] = obj;
    // The new item is held before the old one is unheld and passed to Remove; Remove leaves any
    // object whose FHolders is above zero, so an old item still held elsewhere stays live.
    Hold(obj);
    Unhold(old);
    if (old && FOwner) FOwner->Remove(old);
    Changed = true;
}

void TPDFArray::DeleteItem(int i) {
    if (i < 0 || static_cast<std::size_t>(i) >= FItems.size()) return;
    TPDFObject* old = FItems[i];
    // Erasing shifts every later item down one index.
    FItems.erase(FItems.begin() + i);
    Unhold(old);
    if (old && FOwner) FOwner->Remove(old);
    Changed = true;
}

void TPDFArray::ReserveItems(int n) {
    // Zero or a negative count reserves nothing; the reserve is added on top of the current size.
    if (n <= 0) return;
    FItems.reserve(FItems.size() + static_cast<std::size_t>(n));
}

bool TPDFArray::AllNumeric() const {
    // An empty array counts as all numeric.
    for (auto* item : FItems)
        if (!PDFCast<TPDFNumeric>(item)) return false;
    return true;
}

bool TPDFArray::HasItemText(std::string_view text) const {
    // Compares each item's full serialized text, so each item is serialized until a match is
    // found.
    for (auto* item : FItems)
        if (item && item->ToText() == text) return true;
    return false;
}

int TPDFArray::IndexOfReference(const TPDFIndRef* ref) const {
    // Matches by object number and generation, not by pointer, so a different reference object to
    // the same target is found; a null ref gives -1.
    if (!ref) return -1;
    for (std::size_t i = 0; i < FItems.size(); ++i) {
        auto* r = PDFCast<TPDFIndRef>(FItems[i]);
        if (r && r->TargetNumber == ref->TargetNumber && r->TargetGeneration == ref->TargetGeneration)
            return static_cast<int>(i);
    }
    return -1;
}

bool TPDFArray::IsChanged() const {
    // Checks the array's own flag, then each item's IsChanged, so an edit deep inside a nested
    // item makes every container above it report a change.
    if (Changed) return true;
    for (auto* item : FItems)
        if (item && item->IsChanged()) return true;
    return false;
}

void TPDFArray::WriteText(std::string& out) const {
    // lastBreak marks the newest newline, either one an item wrote or one inserted here, and line
    // length is measured from it.
    const std::size_t start = out.size();
    out += "[ ";
    std::size_t lastBreak = start;
    for (auto* item : FItems) {
        const std::size_t before = out.size();
        if (item) item->WriteText(out);
        // Only a newline inside the item just written moves lastBreak, for instance the ">>\n"
        // that ends a nested dictionary.
        auto lf = out.rfind('\n');
        if (lf != std::string::npos && lf >= before) lastBreak = lf;
        // An item that ended with a newline gets no separating space after it.
        if (out.empty() || out.back() != '\n') out += ' ';
        // Breaks after an item once the line passes 80 characters; an item is never split, so one
        // long string still runs past 80.
        if (out.size() - lastBreak > 80) {
            out += '\n';
            lastBreak = out.size() - 1;
        }
    }
    out += ']';
}

void TPDFArray::Release() {
    if (FOwner) {
        // Children are still held by this array while it asks, so they stay in the pool.
        for (auto* item : FItems)
            if (item) FOwner->Remove(item);
    }
    Changed = true;
    TPDFObject::Release();
}

void TPDFArray::ShiftObjectNumbers(std::int64_t delta) {
    for (auto* item : FItems)
        if (item) item->ShiftObjectNumbers(delta);
    Changed = true;
}

bool TPDFArray::Refers(const TPDFObject* obj) const {
    for (auto* item : FItems)
        if (item == obj) return true;
    return false;
}

void TPDFArray::DropChildren() {
    // Drops this array's hold on each item without asking the pool to remove it; Remove calls this
    // when the array itself is removed.
    for (auto* item : FItems) Unhold(item);
}

// ---------------------------------------------------------------- dictionaries

int TPDFDictionary::IndexOfKey(std::string_view key) const {
    if (FEntries.size() > kIndexThreshold) {
        // Large dictionaries (hostile or generated files) get a hash index so that
        // building one stays linear; the first entry with a key text wins.
        if (!FIndex) {
            FIndex = std::make_unique<std::unordered_map<std::string, int>>();
            FIndex->reserve(FEntries.size() * 2);
            for (std::size_t i = 0; i < FEntries.size(); ++i)
                if (FEntries[i].Key) FIndex->try_emplace(FEntries[i].Key->Text(), static_cast<int>(i));
        }
        // The index is built once and then kept in step by SetPair; RemoveKey, DeleteKey,
        // ClearEntries and CopyFrom drop it, so the next lookup rebuilds it with the shifted
        // positions.
        auto it = FIndex->find(std::string(key));
        return it == FIndex->end() ? -1 : it->second;
    }
    // Small dictionaries are scanned linearly, and the first matching key also wins here, so both
    // paths agree on duplicate keys.
    for (std::size_t i = 0; i < FEntries.size(); ++i)
        if (FEntries[i].Key && FEntries[i].Key->Text() == key) return static_cast<int>(i);
    return -1;
}

TPDFObject* TPDFDictionary::GetValue(std::string_view key, bool resolve) const {
    int i = IndexOfKey(key);
    if (i < 0) return nullptr;
    TPDFObject* v = FEntries[i].Value;
    // With resolve set, a reference resolves through PDFResolve, and an unresolvable one gives
    // null rather than the reference.
    if (resolve && PDFCast<TPDFIndRef>(v)) return PDFResolve(v);
    return v;
}

void TPDFDictionary::SetPair(TPDFName* key, TPDFObject* value) {
    // Changed is set even for a null key, where nothing else happens.
    Changed = true;
    if (!key) return;
    int i = IndexOfKey(key->Text());
    if (i >= 0) {
        // Only the value is swapped; the old value is unheld but not passed to Remove.
        TPDFObject* old = FEntries[i].Value;
        FEntries[i].Value = value;
        Hold(value);
        Unhold(old);
        // The new key object is not kept: the entry keeps its first key.
        return;
    }
    FEntries.push_back(TPDFPair{key, value});
    // An existing index gets the new entry's position at once, so lookups stay right without a
    // rebuild.
    if (FIndex) FIndex->try_emplace(key->Text(), static_cast<int>(FEntries.size() - 1));
    Hold(key);
    Hold(value);
}

void TPDFDictionary::SetValue(std::string_view key, TPDFObject* value) {
    // Storing a dictionary inside itself would form a cycle, so that case only marks the
    // dictionary changed.
    if (value == this) {
        Changed = true;
        return;
    }
    // The key comes from NewSharedName, so a listed key such as Type reuses one name object across
    // the pool.
    SetPair(FOwner->NewSharedName(key), value);
}

void TPDFDictionary::RemoveKey(std::string_view key) {
    // Unlike DeleteKey, the key and value here are only unheld: nothing is released or passed to
    // the pool's Remove.
    Changed = true;
    int i = IndexOfKey(key);
    if (i < 0) return;
    FIndex.reset();
    Unhold(FEntries[i].Key);
    Unhold(FEntries[i].Value);
    FEntries.erase(FEntries.begin() + i);
}

void TPDFDictionary::DeleteKey(std::string_view key) {
    Changed = true;
    int i = IndexOfKey(key);
    if (i < 0) return;
    FIndex.reset();
    // The pair is copied out before the erase so its pointers are still at hand afterwards.
    TPDFPair pair = FEntries[i];
    FEntries.erase(FEntries.begin() + i);
    Unhold(pair.Key);
    Unhold(pair.Value);
    // Only dictionary and array values are released along with their children; other values are
    // only unheld, and the key is passed to Remove unless its text is in the shared list.
    if (pair.Value && (pair.Value->Kind() == TPDFKind::Dictionary || pair.Value->Kind() == TPDFKind::Array))
        pair.Value->Release();
    if (pair.Key && !TPDFStructure::IsSharedNameText(pair.Key->Text())) FOwner->Remove(pair.Key);
}

void TPDFDictionary::ClearEntries() {
    // Entries are swapped out, and every pair is unheld before any Remove, so a child used by two
    // entries is no longer held by this dictionary when Remove checks it.
    std::vector<TPDFPair> old;
    old.swap(FEntries);
    FIndex.reset();
    for (auto& p : old) {
        Unhold(p.Key);
        Unhold(p.Value);
    }
    for (auto& p : old) {
        if (p.Key) FOwner->Remove(p.Key);
        if (p.Value) FOwner->Remove(p.Value);
    }
    Changed = true;
}

std::string TPDFDictionary::TypeName() const {
    // Type is read without resolving, so an indirect Type gives an empty string.
    auto* n = PDFCast<TPDFName>(GetValue("Type", false));
    return n ? n->Text() : std::string();
}

std::int32_t TPDFDictionary::GetInteger(std::string_view key, std::int32_t def) const {
    auto* n = PDFCast<TPDFNumeric>(GetValue(key, true));
    return n ? n->AsInteger() : def;
}

// A name gives its text, a string its raw bytes and an array its serialized text; anything else, a
// missing key included, gives an empty string.
std::string TPDFDictionary::GetText(std::string_view key) const {
    TPDFObject* v = GetValue(key, true);
    if (auto* n = PDFCast<TPDFName>(v)) return n->Text();
    if (auto* s = PDFCast<TPDFString>(v)) return s->Bytes();
    if (auto* a = PDFCast<TPDFArray>(v)) return a->ToText();
    return {};
}

void TPDFDictionary::CopyFrom(const TPDFDictionary* source) {
    Changed = true;
    // Null or this same dictionary as the source only sets Changed.
    if (!source || source == this) return;
    // A dictionary from another pool is serialized and parsed into this one, so no entry points
    // into a foreign pool; if the parse yields no dictionary, nothing is copied.
    if (source->Owner() != FOwner) {
        auto* parsed = PDFCast<TPDFDictionary>(FOwner->ParseObject(source->ToText()));
        if (!parsed) return;
        source = parsed;
    }
    for (auto& p : FEntries) {
        Unhold(p.Key);
        Unhold(p.Value);
    }
    // The entries point at the source's key and value objects, each now also held by this
    // dictionary.
    FEntries = source->FEntries;
    FIndex.reset();
    for (auto& p : FEntries) {
        Hold(p.Key);
        Hold(p.Value);
    }
}

TPDFDictionary* TPDFDictionary::GetDictionary(std::string_view key) const {
    TPDFObject* v = GetValue(key, true);
    // A stream value yields its dictionary, so a stream's entries can be reached through this
    // getter.
    if (auto* s = PDFCast<TPDFStream>(v)) return s->Dictionary();
    return PDFCast<TPDFDictionary>(v);
}
TPDFArray* TPDFDictionary::GetArray(std::string_view key) const { return PDFCast<TPDFArray>(GetValue(key, true)); }
TPDFStream* TPDFDictionary::GetStream(std::string_view key) const {
    return PDFCast<TPDFStream>(GetValue(key, true));
}
std::string TPDFDictionary::GetName(std::string_view key) const {
    auto* n = PDFCast<TPDFName>(GetValue(key, true));
    return n ? n->Text() : std::string();
}
double TPDFDictionary::GetNumber(std::string_view key, double def) const {
    auto* n = PDFCast<TPDFNumeric>(GetValue(key, true));
    return n ? n->Value() : def;
}
bool TPDFDictionary::GetBoolean(std::string_view key, bool def) const {
    auto* b = PDFCast<TPDFBoolean>(GetValue(key, true));
    return b ? b->Value() : def;
}

bool TPDFDictionary::IsChanged() const {
    // Only values are checked for changes; keys are not.
    if (Changed) return true;
    for (auto& p : FEntries)
        if (p.Value && p.Value->IsChanged()) return true;
    return false;
}

void TPDFDictionary::WriteText(std::string& out) const {
    out += "<<\n";
    for (auto& p : FEntries) {
        // If writing an entry throws, the output is cut back to the entry's start and a comment
        // line takes its place, so the rest of the dictionary still serializes.
        const std::size_t mark = out.size();
        try {
            if (p.Key) p.Key->WriteText(out);
            out += ' ';
            if (p.Value) p.Value->WriteText(out);
            // Each entry ends on its own line; a value that already ended with a newline gets no
            // second one.
            if (out.back() != '\n') out += '\n';
        } catch (...) {
            out.resize(mark);
            out += "% bug \n";
        }
    }
    out += ">>\n";
}

void TPDFDictionary::Release() {
    // Each key and value is released, a nested container releasing its own children in turn;
    // shared names survive because Remove skips them.
    if (FOwner) {
        for (auto& p : FEntries) {
            if (p.Key) p.Key->Release();
            if (p.Value) p.Value->Release();
        }
    }
    Changed = true;
    TPDFObject::Release();
}

void TPDFDictionary::ShiftObjectNumbers(std::int64_t delta) {
    for (auto& p : FEntries)
        if (p.Value) p.Value->ShiftObjectNumbers(delta);
}

bool TPDFDictionary::Refers(const TPDFObject* obj) const {
    for (auto& p : FEntries)
        if (p.Key == obj || p.Value == obj) return true;
    return false;
}

void TPDFDictionary::DropChildren() {
    for (auto& p : FEntries) {
        Unhold(p.Key);
        Unhold(p.Value);
    }
}

// ---------------------------------------------------------------- streams

TPDFStream::TPDFStream(TPDFStructure* owner) : TPDFObject(owner, KindTag) {
    // The new dictionary's Changed flag is cleared, so an untouched stream does not count as
    // changed through its dictionary.
    if (owner) {
        FDictionary = owner->NewDictionary();
        FDictionary->Changed = false;
        Hold(FDictionary);
    }
}

void TPDFStream::SetRawData(std::string bytes) {
    // Length follows the byte count: a direct numeric Length is updated in place, otherwise a new
    // numeric replaces it (an indirect Length included), so 120 bytes give /Length 120.
    FRawData = std::move(bytes);
    Changed = true;
    if (!FDictionary) return;
    auto* len = PDFCast<TPDFNumeric>(FDictionary->GetValue("Length", false));
    if (len)
        len->SetValue(static_cast<double>(FRawData.size()));
    else
        FDictionary->SetValue("Length", FOwner->NewNumeric(static_cast<double>(FRawData.size())));
}

void TPDFStream::SetContent(const std::string& bytes) {
    // The bytes are taken as unfiltered, so Filter goes through DeleteKey, which also releases an
    // array value, and DecodeParms is only unheld.
    SetRawData(bytes);
    if (FDictionary) FDictionary->DeleteKey("Filter");
    if (FDictionary) FDictionary->RemoveKey("DecodeParms");
}

void TPDFStream::ReplaceDictionary(TPDFDictionary* dict) {
    TPDFDictionary* old = FDictionary;
    // The new dictionary is held before the old one is unheld and passed to Remove; a null dict
    // leaves the stream with no dictionary.
    FDictionary = dict;
    Hold(dict);
    Unhold(old);
    if (old && FOwner) FOwner->Remove(old);
    Changed = true;
}

bool TPDFStream::IsChanged() const { return Changed || (FDictionary && FDictionary->IsChanged()); }

void TPDFStream::WriteText(std::string& out) const {
    // The dictionary's output ends with ">>\n", so "stream" starts on a new line; without a
    // dictionary the output begins with "stream".
    if (FDictionary) FDictionary->WriteText(out);
    out += "stream\n";
    out += FRawData;
    out += "\nendstream";
}

void TPDFStream::Release() {
    if (FDictionary) FDictionary->Release();
    TPDFObject::Release();
}

void TPDFStream::ShiftObjectNumbers(std::int64_t delta) {
    if (FDictionary) FDictionary->ShiftObjectNumbers(delta);
    Changed = true;
}

bool TPDFStream::Refers(const TPDFObject* obj) const { return FDictionary && FDictionary->Refers(obj); }

void TPDFStream::DropChildren() { Unhold(FDictionary); }

// ---------------------------------------------------------------- rectangles

TPDFRectangle::TPDFRectangle(TPDFArray* array) {
    // Only an array of exactly four direct numbers is used; anything else makes the constructor
    // return before any field is assigned.
    if (!array || array->Count() != 4) return;
    TPDFNumeric* n[4];
    for (int i = 0; i < 4; ++i) {
        n[i] = PDFCast<TPDFNumeric>(array->Item(i));
        if (!n[i]) return;
    }
    FArray = array;
    FLeft = n[0];
    FBottom = n[1];
    FRight = n[2];
    FTop = n[3];
    // Sides are normalized by swapping which numeric plays which role, not by editing the array:
    // [10 20 0 5] gives Left 0, Bottom 5, Right 10, Top 20.
    if (FRight->Value() < FLeft->Value()) std::swap(FLeft, FRight);
    if (FTop->Value() < FBottom->Value()) std::swap(FBottom, FTop);
}

// A side that was never set reads as 0.
double TPDFRectangle::Left() const { return FLeft ? FLeft->Value() : 0; }
double TPDFRectangle::Bottom() const { return FBottom ? FBottom->Value() : 0; }
double TPDFRectangle::Right() const { return FRight ? FRight->Value() : 0; }
double TPDFRectangle::Top() const { return FTop ? FTop->Value() : 0; }

// ---------------------------------------------------------------- the pool

TPDFStructure::TPDFStructure() { FObjects.reserve(1000); }

// Destroying the pool deletes every object it adopted, removed ones included.
TPDFStructure::~TPDFStructure() { ClearPool(); }

bool TPDFStructure::IsSharedNameText(std::string_view text) {
    // The list's entries, "[" + text + "]" found in the list text.
    static const std::unordered_map<std::string_view, bool> listed = [] {
        std::unordered_map<std::string_view, bool> m;
        std::string_view all(kSharedNames);
        std::size_t p = 0;
        // Each '[' opens an entry and the next ']' closes it; the keys are views into the static
        // list, so they stay valid for the whole run.
        while ((p = all.find('[', p)) != std::string_view::npos) {
            std::size_t e = all.find(']', p);
            m.emplace(all.substr(p + 1, e - p - 1), true);
            p = e;
        }
        return m;
    }();
    // Text with a bracket in it is checked by searching the list for its bracketed form; other
    // text uses the map built once from the list.
    if (text.find_first_of("[]") != std::string_view::npos) {
        std::string key = "[" + std::string(text) + "]";
        return std::string_view(kSharedNames).find(key) != std::string_view::npos;
    }
    return listed.count(text) != 0;
}

void TPDFStructure::Adopt(TPDFObject* obj) {
    if (!obj) return;
    // Grows geometrically (at least 1000 spare slots), so adopting n objects stays linear.
    if (FObjects.capacity() - FObjects.size() < 100)
        FObjects.reserve(std::max(FObjects.size() + 1000, FObjects.size() * 2));
    // The pool now owns obj and deletes it in ClearPool.
    obj->FOwner = this;
    FObjects.push_back(obj);
    // FLive counts adopted objects not yet removed; Remove decrements it.
    ++FLive;
    // A name whose text is listed enters the first-shared index here.
    if (auto* name = PDFCast<TPDFName>(obj)) NoteName(name);
}

void TPDFStructure::NoteName(TPDFName* name) {
    if (!IsSharedNameText(name->Text())) return;
    // try_emplace keeps the earliest name with a given text; a later one never replaces it.
    FFirstShared.try_emplace(name->Text(), name);
}

void TPDFStructure::ForgetName(TPDFName* name) {
    auto it = FFirstShared.find(name->Text());
    // Erased only if this object is the indexed one, so forgetting a later duplicate leaves the
    // first name in place.
    if (it != FFirstShared.end() && it->second == name) FFirstShared.erase(it);
}

TPDFNull* TPDFStructure::NewNull() {
    // Unlike the other factories, a null is not marked Changed.
    auto* o = new TPDFNull(this);
    Adopt(o);
    return o;
}
TPDFBoolean* TPDFStructure::NewBoolean(bool v) {
    auto* o = new TPDFBoolean(this, v);
    o->Changed = true;
    Adopt(o);
    return o;
}
TPDFNumeric* TPDFStructure::NewNumeric(double v) {
    auto* o = new TPDFNumeric(this, v);
    o->Changed = true;
    Adopt(o);
    return o;
}
TPDFName* TPDFStructure::NewName(std::string_view text) {
    auto* o = new TPDFName(this, std::string(text));
    o->Changed = true;
    Adopt(o);
    return o;
}
TPDFName* TPDFStructure::NewSharedName(std::string_view text) {
    // A listed text returns the first live name with that text, so repeated SetValue("Type", ...)
    // calls share one object; an unlisted text, or one whose first name was removed, gets a new
    // name. Either way the result is flagged Shared, and Remove then skips it.
    if (IsSharedNameText(text)) {
        auto it = FFirstShared.find(std::string(text));
        if (it != FFirstShared.end() && !it->second->FRemoved) {
            it->second->Shared = true;
            return it->second;
        }
    }
    TPDFName* n = NewName(text);
    n->Shared = true;
    return n;
}
TPDFString* TPDFStructure::NewString(std::string bytes, bool hex) {
    auto* o = new TPDFString(this, std::move(bytes), hex);
    o->Changed = true;
    Adopt(o);
    return o;
}
TPDFDictionary* TPDFStructure::NewDictionary() {
    auto* o = new TPDFDictionary(this);
    o->Changed = true;
    Adopt(o);
    return o;
}
TPDFArray* TPDFStructure::NewArray() {
    auto* o = new TPDFArray(this);
    o->Changed = true;
    Adopt(o);
    return o;
}
TPDFArray* TPDFStructure::NewArrayOf(const std::vector<TPDFObject*>& items) {
    auto* a = NewArray();
    a->ReserveItems(static_cast<int>(items.size()));
    for (auto* i : items) a->Append(i);
    return a;
}
TPDFArray* TPDFStructure::NewIntegerArray(const std::vector<std::int32_t>& values) {
    auto* a = NewArray();
    a->ReserveItems(static_cast<int>(values.size()));
    // Each int32 converts to a double exactly, so these numbers write with no fraction.
    for (auto v : values) a->Append(NewNumeric(v));
    return a;
}
TPDFArray* TPDFStructure::NewRealArray(const std::vector<double>& values) {
    auto* a = NewArray();
    a->ReserveItems(static_cast<int>(values.size()));
    for (auto v : values) a->Append(NewNumeric(v));
    return a;
}
TPDFIndRef* TPDFStructure::NewReference(std::uint32_t number, std::uint32_t generation) {
    auto* o = new TPDFIndRef(this, number, generation);
    o->Changed = true;
    Adopt(o);
    return o;
}
TPDFStream* TPDFStructure::NewStream(const std::string& bytes) {
    auto* s = new TPDFStream(this);
    Adopt(s);
    // SetContent sets Length and drops any Filter, so the bytes are stored as unfiltered data.
    s->SetContent(bytes);
    return s;
}
TPDFStream* TPDFStructure::NewStreamOf(TPDFDictionary* dict, std::string bytes) {
    auto* s = new TPDFStream(this);
    Adopt(s);
    if (dict) s->ReplaceDictionary(dict);
    // The bytes are stored as given, with Length and Filter left untouched, so dict must already
    // describe them.
    s->FRawData = std::move(bytes);
    s->Changed = true;
    return s;
}

void TPDFStructure::Remove(TPDFObject* obj) {
    // Only objects of this pool are handled; shared names and objects still held are left as they
    // are, so Remove can be called on any child without checking first.
    if (!Contains(obj)) return;
    if (auto* name = PDFCast<TPDFName>(obj); name && name->Shared) return;
    if (obj->FHolders > 0) return;
    // Freed lazily (at ClearPool): pointers that outlive the removal stay readable.
    obj->FRemoved = true;
    --FLive;
    // Drops this object's hold on its children without removing them; each stays live until a
    // Remove of its own.
    obj->DropChildren();
    if (auto* name = PDFCast<TPDFName>(obj)) ForgetName(name);
}

void TPDFStructure::ClearPool() {
    // FObjects is swapped out first so it is empty while destructors run; a destructor that throws
    // doesn't stop the remaining deletes.
    std::vector<TPDFObject*> objects;
    objects.swap(FObjects);
    for (auto* o : objects) {
        try {
            delete o;
        } catch (...) {
        }
    }
    FObjects.reserve(1000);
    FLive = 0;
    FFirstShared.clear();
    // The writing settings are reset too, so a reused pool writes numbers with 4 places again.
    NumberMask = "0.0000";
    NumberDigits = 4;
    OneEntryPerLine = true;
}

// ---------------------------------------------------------------- PDF text strings

namespace {

// PDFDocEncoding to Unicode; 0xFFFD marks the undefined codes.
const char16_t kPDFDocEncoding[256] = {
    0x0000, 0x0001, 0x0002, 0x0003, 0x0004, 0x0005, 0x0006, 0x0007, 0x0008, 0x0009, 0x000A, 0x000B, 0x000C,
    0x000D, 0x000E, 0x000F, 0x0010, 0x0011, 0x0012, 0x0013, 0x0014, 0x0015, 0x0016, 0x0017, 0x02D8, 0x02C7,
    0x02C6, 0x02D9, 0x02DD, 0x02DB, 0x02DA, 0x02DC, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026,
    0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033,
    0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040,
    0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D,
    0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A,
    0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067,
    0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F, 0x0070, 0x0071, 0x0072, 0x0073, 0x0074,
    0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0xFFFD, 0x2022, 0x2020,
    0x2021, 0x2026, 0x2014, 0x2013, 0x0192, 0x2044, 0x2039, 0x203A, 0x2212, 0x2030, 0x201E, 0x201C, 0x201D,
    0x2018, 0x2019, 0x201A, 0x2122, 0xFB01, 0xFB02, 0x0141, 0x0152, 0x0160, 0x0178, 0x017D, 0x0131, 0x0142,
    0x0153, 0x0161, 0x017E, 0xFFFD, 0x20AC, 0x00A1, 0x00A2, 0x00A3, 0x00A4, 0x00A5, 0x00A6, 0x00A7, 0x00A8,
    0x00A9, 0x00AA, 0x00AB, 0x00AC, 0xFFFD, 0x00AE, 0x00AF, 0x00B0, 0x00B1, 0x00B2, 0x00B3, 0x00B4, 0x00B5,
    0x00B6, 0x00B7, 0x00B8, 0x00B9, 0x00BA, 0x00BB, 0x00BC, 0x00BD, 0x00BE, 0x00BF, 0x00C0, 0x00C1, 0x00C2,
    0x00C3, 0x00C4, 0x00C5, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x00D0, 0x00D1, 0x00D2, 0x00D3, 0x00D4, 0x00D5, 0x00D6, 0x00D7, 0x00D8, 0x00D9, 0x00DA, 0x00DB, 0x00DC,
    0x00DD, 0x00DE, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x00E3, 0x00E4, 0x00E5, 0x00E6, 0x00E7, 0x00E8, 0x00E9,
    0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x00F0, 0x00F1, 0x00F2, 0x00F3, 0x00F4, 0x00F5, 0x00F6,
    0x00F7, 0x00F8, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x00FD, 0x00FE, 0x00FF};

// Unicode noncharacters: the last two code points of every plane, and U+FDD0 through U+FDEF.
bool IsNonCharacter(char32_t cp) {
    return (cp & 0xFFFF) == 0xFFFE || (cp & 0xFFFF) == 0xFFFF || (cp >= 0xFDD0 && cp <= 0xFDEF);
}

} // namespace

TPDFWide PDFTextToWide(std::string_view b) {
    TPDFWide out;
    const auto n = b.size();
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(b[i]); };
    // An FE FF mark means UTF-16 big endian; an odd final byte gets a zero low byte, so FE FF 00
    // 41 00 gives U+0041 then U+0000.
    if (n >= 2 && byte(0) == 0xFE && byte(1) == 0xFF) {
        std::vector<char16_t> units;
        units.reserve(n / 2);
        for (std::size_t i = 2; i < n; i += 2) {
            char16_t hi = byte(i);
            char16_t lo = i + 1 < n ? byte(i + 1) : 0;
            units.push_back(static_cast<char16_t>((hi << 8) | lo));
        }
        out.reserve(units.size());
        for (std::size_t i = 0; i < units.size(); ++i) {
            char16_t u = units[i];
            // A high surrogate followed by a low one is kept as the pair, or U+FFFD if the pair
            // encodes a noncharacter; a lone surrogate of either kind becomes U+FFFD.
            if (u >= 0xD800 && u <= 0xDBFF) {
                if (i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
                    char32_t cp = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
                    if (IsNonCharacter(cp)) {
                        out.push_back(0xFFFD);
                    } else {
                        out.push_back(u);
                        out.push_back(units[i + 1]);
                    }
                    ++i;
                } else {
                    out.push_back(0xFFFD);
                }
            } else if (u >= 0xDC00 && u <= 0xDFFF) {
                out.push_back(0xFFFD);
            } else {
                out.push_back(IsNonCharacter(u) ? char16_t(0xFFFD) : u);
            }
        }
        return out;
    }
    // An FF FE mark means little endian: units are copied without the surrogate and noncharacter
    // checks, and an odd final byte is dropped.
    if (n >= 2 && byte(0) == 0xFF && byte(1) == 0xFE) {
        for (std::size_t i = 2; i + 1 < n; i += 2) out.push_back(static_cast<char16_t>(byte(i) | (byte(i + 1) << 8)));
        return out;
    }
    // Any other bytes are PDFDocEncoding, one unit per byte through the table.
    out.reserve(n);
    for (unsigned char c : b) out.push_back(kPDFDocEncoding[c]);
    return out;
}

std::string WideToPDFText(std::u16string_view text) {
    // Empty text gives an empty string, not a bare byte-order mark.
    if (text.empty()) return {};
    static const std::unordered_map<char16_t, unsigned char> reverse = [] {
        std::unordered_map<char16_t, unsigned char> m;
        // Walking down from 255 means that if two codes share a character, the lower code is
        // written last and wins.
        for (int i = 255; i >= 0; --i)
            if (kPDFDocEncoding[i] != 0xFFFD) m[kPDFDocEncoding[i]] = static_cast<unsigned char>(i);
        return m;
    }();
    std::string out;
    out.reserve(text.size());
    // The one-byte form is used only if every unit has a code; the first unit without one switches
    // the whole string to big-endian UTF-16 behind an FE FF mark, 2 + 2n bytes for n units.
    bool ok = true;
    for (char16_t c : text) {
        auto it = reverse.find(c);
        if (it == reverse.end()) {
            ok = false;
            break;
        }
        out.push_back(static_cast<char>(it->second));
    }
    if (ok) return out;
    out.assign("\xFE\xFF", 2);
    for (char16_t c : text) {
        out.push_back(static_cast<char>(c >> 8));
        out.push_back(static_cast<char>(c & 0xFF));
    }
    return out;
}

} // namespace corvane
