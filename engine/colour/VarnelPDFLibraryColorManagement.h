// Colour spaces, colour conversion and the colour operators.
//
// Contract with the content interpreter (the renderer owns one TPDFSimpleColorManager and one
// TPDFColorSpaceList for its whole life):
// - Before each page: List.ReleasePageObjects(); Manager.ExactCMYK := the renderer's setting.
//   Set List.Context.Resolver and the two stream hooks (decrypt before read, restore after read)
//   to the document's; tint-function and lookup streams reached by reference are read between
//   them. List.OnFindPattern answers a pattern resource name (with its slash) with the pattern,
//   or nullptr; without it every pattern colour is white.
// - CS / cs: pop the name operand as text and set StrokeColorSpace / FillColorSpace :=
//   List.ResolveColorSpace(operand, current resources). Nothing else changes; unknown or
//   unusable spaces come back as "DeviceRGB". The same colour space object met again (under any
//   resource name, in a form or an appearance) gives the same encoded name: no new object.
// - G g RG rg K k SC SCN sc scn: ignored after d1 (the interpreter's flag). Otherwise the fill
//   operators first give the canvas the blend mode (the renderer's part), then every operator
//   calls List.SetColor(op, operands, side, separationAlternate) with side = the graphics
//   state's fill or stroke colour record and the state's SeparationAlternate. SetColor pops
//   exactly what the space needs through TPDFColorOperands (last operand first): gray 1, RGB 3,
//   CMYK 4, Separation 1, DeviceN ColorantCount, Indexed 1, Lab 3, and for SCN/scn in a
//   Pattern space the pattern name first. G/g, RG/rg and K/k select DeviceGray, DeviceRGB and
//   DeviceCMYK before reading their operands. A fill clears the side's Pattern and
//   SeparationAlternate; a stroke clears its Pattern only and never touches CMYK. A colour
//   operator in a space that is not recognised leaves the colour as it was.
// - EPS: side.PostScript is the colour line the EPS canvas receives (r g b setrgbcolor,
//   c m y k setcmykcolor, g setgray, c m y k (Name) findcmykcustomcolor t setcustomcolor).
// - Exceptions: a tint transform's arithmetic fault (EPDFError from TPDFFunction::Evaluate)
//   leaves SetColor; it ends the content stream like any other fault.
// Ownership: the list owns every colour space object it creates; pointers and handles stay
// valid until ReleasePageObjects or the list's destruction. Objects of the pool are borrowed
// only while parsing: colour space objects copy what they need.
#pragma once

#include "colour/VarnelPDFLibraryFunctions.h"
#include "objects/VarnelPDFLibraryStructure.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace corvane {

class TNPLPattern; // shadings and patterns, defined with them

// Called with a stream and the reference it was reached through, around each read.
using TPDFStreamHook = std::function<void(TPDFStream*, const TPDFIndRef*)>;

// White point and a*/b* range of a Lab conversion.
struct TPDFLabParameters {
    double Xw = 0.9505, Yw = 1.0, Zw = 1.089;
    double AMin = -128, AMax = 127, BMin = -128, BMax = 127;
};

// L*, a*, b* to r, g, b in 0..1 with the given white point and range.
void PDFLabToRGB(double L, double a, double b, const TPDFLabParameters& p, double& red, double& green,
                 double& blue);

// The value rounded to three decimals: "0.5", "1", "-0.125", "0".
std::string FormatColorNumber(double value);

class TPDFColorManager {
public:
    virtual ~TPDFColorManager() = default;
    virtual void CMYKToRGB(double c, double m, double y, double k, double& r, double& g, double& b) = 0;
    virtual std::int32_t PackRGB(double r, double g, double b) = 0;
    virtual void LabToRGB(double L, double a, double bstar, double& r, double& g, double& b) = 0;
};

class TPDFSimpleColorManager : public TPDFColorManager {
public:
    bool ExactCMYK = true;
    // White point and range of Lab conversions; ComputeLab sets them.
    TPDFLabParameters Lab;

    // Unclipped: PackRGB clips.
    void CMYKToRGB(double c, double m, double y, double k, double& r, double& g, double& b) override;
    // 0x00BBGGRR; each component clipped to 0..1, rounded half to even (NaN counts as 0).
    std::int32_t PackRGB(double r, double g, double b) override;
    void LabToRGB(double L, double a, double bstar, double& r, double& g, double& b) override;
};

class TPDFLabColorSpace {
public:
    std::array<double, 3> WhitePoint{0, 0, 0};
    std::array<double, 4> Range{-100, 100, -100, 100};
    // Reads /WhitePoint (exactly three numbers) and /Range (exactly four) of element 1.
    void Parse(TPDFArray* labArray);
    // What a conversion uses: the white point when Xw > 0, Yw = 1 and Zw > 0, else the default.
    TPDFLabParameters Parameters() const;
};

// Resolver, hooks and manager every colour space object is parsed with.
struct TPDFColorSpaceContext {
    TPDFColorManager* Manager = nullptr; // not owned
    TPDFResolver Resolver;               // empty: the pool's OnResolve
    TPDFStreamHook BeforeStreamRead;
    TPDFStreamHook AfterStreamRead;

    TPDFObject* Resolve(TPDFObject* obj) const;
    // A function built with the hooks around it when reached by reference.
    std::unique_ptr<TPDFFunction> BuildFunction(TPDFObject* item) const;
    // A stream's decoded data (hooks around it when reached by reference), or a string's bytes.
    std::string ReadBytes(TPDFObject* item) const;
    // The space an ICC profile stands for: its /Alternate name, else by /N (1, 3, 4), else "".
    std::string ICCAlternate(TPDFObject* profile) const;
};

class TPDFSeparationColorSpace {
public:
    std::string ResourceName;
    std::string ColorantName;
    std::string AlternateSpace;
    std::unique_ptr<TPDFFunction> TintFunction;
    std::unique_ptr<TPDFLabColorSpace> LabSpace; // a Lab alternate
    TPDFColorManager* Manager = nullptr;

    std::array<double, 4> LastCMYK{0, 0, 0, 0};
    std::array<double, 3> LastRGB{0, 0, 0};
    std::int32_t LastPacked = 0;
    std::string LastPostScript = "0.5 setgray";

    void Parse(TPDFArray* array, const TPDFColorSpaceContext& context);
};

class TPDFDeviceNColorSpace {
public:
    std::string ResourceName;
    std::string ColorantNames = "[]"; // "[" name "," name ... "]"
    int ColorantCount = 0;
    std::string AlternateSpace;
    std::unique_ptr<TPDFFunction> TintFunction;
    std::unique_ptr<TPDFLabColorSpace> LabSpace;
    TPDFColorManager* Manager = nullptr;

    std::int32_t LastPacked = 0;
    std::string LastPostScript = "0.5 setgray";

    void Parse(TPDFArray* array, const TPDFColorSpaceContext& context);
    std::size_t CacheCount() const { return FCache.size(); }

private:
    friend void ComputeDeviceN(TPDFDeviceNColorSpace&, const TPDFDoubleArray&, bool);
    struct TCached {
        std::int32_t Packed;
        std::string PostScript;
    };
    std::unordered_map<std::string, TCached> FCache; // single-component colours
};

class TPDFIndexedColorSpace {
public:
    std::string ResourceName;
    std::string BaseSpace; // DeviceRGB, DeviceCMYK, ... (an ICC base by its alternate)
    std::int32_t HighIndex = 0;
    std::string LookupTable; // at most 256 entries of 4 bytes are kept

    void Parse(TPDFArray* array, const TPDFColorSpaceContext& context);
};

// Colours of the special spaces.
void ComputeSeparation(TPDFSeparationColorSpace& space, double tint, bool withoutPostScript = false);
void ComputeDeviceN(TPDFDeviceNColorSpace& space, const TPDFDoubleArray& components,
                    bool withoutPostScript = false);
// An index above HighIndex takes the HighIndex entry; an entry past the table's end is black.
std::int32_t ComputeIndexed(const TPDFIndexedColorSpace& space, std::int32_t index, TPDFColorManager& manager);
// Leaves the space's white point and range in the manager.
std::int32_t ComputeLab(const TPDFLabColorSpace& space, double L, double a, double b,
                        TPDFSimpleColorManager& manager);

// The operands of a colour operator, as the interpreter pops them.
class TPDFColorOperands {
public:
    virtual ~TPDFColorOperands() = default;
    virtual double PopNumber() = 0;     // 0 when the stack is empty
    virtual std::string PopText() = 0;  // "" when the stack is empty
};

// Operands from a list of tokens (last token on top), read with PDFLenientNumber.
class TPDFColorOperandList : public TPDFColorOperands {
public:
    TPDFColorOperandList() = default;
    TPDFColorOperandList(std::initializer_list<std::string> tokens) : Tokens(tokens) {}
    std::vector<std::string> Tokens;
    double PopNumber() override;
    std::string PopText() override;
};

enum class TPDFColorOperator { G, g, RG, rg, K, k, SC, sc, SCN, scn };

// One side (fill or stroke) of the graphics state's colour.
struct TPDFPaintColor {
    std::string ColorSpace = "DeviceGray"; // encoded name
    std::int32_t RGB = 0;                  // 0x00BBGGRR
    std::string PostScript = "0 setgray";
    std::array<double, 4> CMYK{0, 0, 0, 0}; // last CMYK fill colour (fill side only)
    TNPLPattern* Pattern = nullptr;         // not owned
};

enum class TPDFColorSpaceKind { Separation, DeviceN, Indexed, Lab };

class TPDFColorSpaceList {
public:
    static constexpr std::int32_t HandleBase = 0x58000000;

    explicit TPDFColorSpaceList(TPDFSimpleColorManager* manager);

    TPDFColorSpaceContext Context;
    std::function<TNPLPattern*(const std::string& name)> OnFindPattern;

    // The CS/cs resolution: an encoded colour space name.
    std::string ResolveColorSpace(std::string_view operand, TPDFDictionary* resources);
    // One colour operator on one side of the graphics state.
    void SetColor(TPDFColorOperator op, TPDFColorOperands& operands, TPDFPaintColor& side,
                  std::string& separationAlternate);
    void ReleasePageObjects();

    std::size_t ObjectCount() const { return FEntries.size(); }
    // The object behind an encoded name ("Separation1476395008"), nullptr when none.
    TPDFSeparationColorSpace* FindSeparation(std::string_view name) const;
    TPDFDeviceNColorSpace* FindDeviceN(std::string_view name) const;
    TPDFIndexedColorSpace* FindIndexed(std::string_view name) const;
    TPDFLabColorSpace* FindLab(std::string_view name) const;

private:
    struct TEntry {
        TPDFColorSpaceKind Kind;
        void* Object;
    };
    void* FindOf(std::string_view name, TPDFColorSpaceKind kind) const;
    std::string NameOf(std::size_t index) const;
    std::string ObjectSpace(TPDFColorSpaceKind kind, TPDFArray* array, std::string_view operand);

    TPDFSimpleColorManager* FManager;
    std::vector<TEntry> FEntries;
    std::unordered_map<const TPDFObject*, std::size_t> FByObject;
    std::vector<std::unique_ptr<TPDFSeparationColorSpace>> FSeparations;
    std::vector<std::unique_ptr<TPDFDeviceNColorSpace>> FDeviceNs;
    std::vector<std::unique_ptr<TPDFIndexedColorSpace>> FIndexed;
    std::vector<std::unique_ptr<TPDFLabColorSpace>> FLabs;
    TPDFDoubleArray FComponents; // scratch
};

} // namespace corvane
