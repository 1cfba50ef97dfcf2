/*
 * Answers font questions through fontconfig: it lists families per language, matches one face for
 * a family list, weight, slant and language, and loads font file bytes. The configuration is
 * loaded lazily, and both fontconfig entry points take one mutex around it. Family lists and file
 * contents are cached in process-wide maps, so each language is listed and each file read at most
 * once.
 */
#include "platform/VarnelPDFLibraryFontConfig.h"

#include "platform/VarnelPDFLibraryPlatform.h"

#include <fontconfig/fontconfig.h>
#include <sys/stat.h>

#if defined(__SANITIZE_ADDRESS__)
#define CORVANE_LEAK_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CORVANE_LEAK_CHECKS 1
#endif
#endif
#ifdef CORVANE_LEAK_CHECKS
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <map>
#include <mutex>

namespace corvane {

namespace {

// fontconfig is set up on first use, never at start-up: loading its configuration and
// cache files costs milliseconds that a page without substituted fonts should not pay.
std::mutex& FontConfigLock() {
    static std::mutex lock;
    return lock;
}

// Call with the lock held.
FcConfig* Config() {
    // The configuration is built once. A null result is kept as well, and both callers then report
    // no fonts.
    static FcConfig* config = [] {
#ifdef CORVANE_LEAK_CHECKS
        // The configuration parser keeps a few blocks it never frees; they are fontconfig's.
        __lsan_disable();
#endif
        FcConfig* loaded = FcInitLoadConfigAndFonts();
#ifdef CORVANE_LEAK_CHECKS
        __lsan_enable();
#endif
        return loaded;
    }();
    return config;
}

bool UsableFormat(FcPattern* font, std::string* format) {
    FcChar8* value = nullptr;
    if (FcPatternGetString(font, FC_FONTFORMAT, 0, &value) != FcResultMatch || !value) return false;
    std::string text(reinterpret_cast<const char*>(value));
    // Only these three format strings count as usable; any other format, or a face without one, is
    // rejected.
    if (text != "TrueType" && text != "CFF" && text != "Type 1") return false;
    if (format) *format = text;
    return true;
}

std::string StringOf(FcPattern* font, const char* object, int index = 0) {
    FcChar8* value = nullptr;
    // index selects among several values of one property. An index past the last value gives an
    // empty string, which ends the family-name loop below.
    if (FcPatternGetString(font, object, index, &value) != FcResultMatch || !value) return {};
    return reinterpret_cast<const char*>(value);
}

void AddLanguage(FcPattern* pattern, const std::string& lang) {
    if (lang.empty()) return;
    FcLangSet* set = FcLangSetCreate();
    FcLangSetAdd(set, reinterpret_cast<const FcChar8*>(lang.c_str()));
    // FcPatternAddLangSet stores a copy, so the local set can be destroyed right away.
    FcPatternAddLangSet(pattern, FC_LANG, set);
    FcLangSetDestroy(set);
}

} // namespace

const std::vector<std::string>& InstalledFontFamilies(const std::string& lang) {
    std::lock_guard<std::mutex> guard(FontConfigLock());
    static std::map<std::string, std::vector<std::string>> lists;
    auto found = lists.find(lang);
    if (found != lists.end()) return found->second;
    // The entry is created before querying, so a missing configuration or an empty result is
    // cached as an empty list and not retried. References stay valid because std::map never moves
    // its elements.
    std::vector<std::string>& families = lists[lang];
    FcConfig* config = Config();
    if (!config) return families;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    AddLanguage(pattern, lang);
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_FONTFORMAT, nullptr);
    FcFontSet* fonts = FcFontList(config, pattern, objects);
    if (fonts) {
        for (int i = 0; i < fonts->nfont; ++i) {
            if (!UsableFormat(fonts->fonts[i], nullptr)) continue;
            // Each family name of the face is collected, index by index, until one is missing.
            for (int n = 0;; ++n) {
                std::string family = StringOf(fonts->fonts[i], FC_FAMILY, n);
                if (family.empty()) break;
                families.push_back(std::move(family));
            }
        }
        FcFontSetDestroy(fonts);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    std::sort(families.begin(), families.end());
    families.erase(std::unique(families.begin(), families.end()), families.end());
    return families;
}

bool MatchInstalledFace(const std::vector<std::string>& families, bool bold, bool italic,
                        const std::string& lang, TPDFInstalledFace& face) {
    std::lock_guard<std::mutex> guard(FontConfigLock());
    FcConfig* config = Config();
    if (!config) return false;
    FcPattern* pattern = FcPatternCreate();
    // All families go into one pattern in order, and fontconfig ranks earlier ones higher when
    // matching.
    for (const std::string& family : families)
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern, FC_OUTLINE, FcTrue);
    AddLanguage(pattern, lang);
    // Configuration substitutions run before the defaults are filled in, and both run before
    // sorting.
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    // Untrimmed, the sort returns every font ordered by closeness. The loop can then skip faces
    // without a file or in an unusable format and take the next best.
    FcFontSet* sorted = FcFontSort(config, pattern, FcFalse, nullptr, &result);
    bool found = false;
    if (sorted) {
        for (int i = 0; i < sorted->nfont && !found; ++i) {
            FcPattern* font = sorted->fonts[i];
            std::string format;
            std::string file = StringOf(font, FC_FILE);
            if (file.empty() || !UsableFormat(font, &format)) continue;
            // These defaults stand when a face lacks index, weight or slant, since the getter
            // leaves the variable unchanged on failure.
            int index = 0, weight = FC_WEIGHT_REGULAR, slant = FC_SLANT_ROMAN;
            FcPatternGetInteger(font, FC_INDEX, 0, &index);
            FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
            FcPatternGetInteger(font, FC_SLANT, 0, &slant);
            face.Family = StringOf(font, FC_FAMILY);
            face.Style = StringOf(font, FC_STYLE);
            face.File = file;
            face.Index = index;
            face.Format = format;
            face.Bold = weight >= FC_WEIGHT_DEMIBOLD;
            // Any slant other than roman, oblique included, counts as italic.
            face.Italic = slant != FC_SLANT_ROMAN;
            found = true;
        }
        FcFontSetDestroy(sorted);
    }
    FcPatternDestroy(pattern);
    return found;
}

std::shared_ptr<const std::string> InstalledFontFileData(const std::string& file) {
    // This lock is separate from fontconfig's, so reading a file does not hold up matching.
    static std::mutex lock;
    static std::map<std::string, std::shared_ptr<const std::string>> files;
    std::lock_guard<std::mutex> guard(lock);
    auto found = files.find(file);
    if (found != files.end()) return found->second;
    std::shared_ptr<const std::string>& slot = files[file];
    struct stat info {};
    // stat is checked before reading, so an oversized file is never loaded. A failure leaves the
    // slot null, and that null is what later calls receive.
    if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
        static_cast<unsigned long long>(info.st_size) > kMaxInstalledFontFileSize)
        return slot;
    auto data = std::make_shared<std::string>();
    // The size is checked again after reading, since the file can change after stat.
    if (ReadWholeFileUtf8(file, *data) && !data->empty() && data->size() <= kMaxInstalledFontFileSize)
        slot = std::move(data);
    return slot;
}

} // namespace corvane
