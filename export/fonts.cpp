// Finding and loading the URW fonts.
#include "export/fonts.h"

#include <cairo-ft.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>
#include <mutex>
#include <string>

#include "export/ps_error.h"

namespace qv::ps {
namespace {

constexpr int adobe_platform = 7;  // the charmap FreeType makes from a Type 1 font's own encoding

struct Family {
    const char* postscript_name;
    const char* family;
};

Family family_of(Typeface t) {
    return t == Typeface::helvetica ? Family{"Helvetica", "Nimbus Sans"} : Family{"Symbol", "Standard Symbols PS"};
}

[[noreturn]] void missing(const Family& f, const std::string& why) {
    throw CanvasError("no font for " + std::string(f.postscript_name) + ": " + why +
                      " (the Type 1 font \"" + f.family + "\" of the package fonts-urw-base35 is needed)");
}

// The file of the regular Type 1 face of the family, through fontconfig.
// A configuration of its own, destroyed after the search: the default one
// would keep memory that is never given back.
std::string font_file(const Family& f) {
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (config == nullptr) missing(f, "fontconfig could not be started");
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(f.family));
    FcPatternAddString(pattern, FC_STYLE, reinterpret_cast<const FcChar8*>("Regular"));
    FcPatternAddString(pattern, FC_FONTFORMAT, reinterpret_cast<const FcChar8*>("Type 1"));
    FcObjectSet* wanted = FcObjectSetBuild(FC_FILE, FC_FAMILY, FC_STYLE, nullptr);
    FcFontSet* found = FcFontList(config, pattern, wanted);
    std::string file;
    if (found != nullptr && found->nfont > 0) {
        FcChar8* name = nullptr;
        if (FcPatternGetString(found->fonts[0], FC_FILE, 0, &name) == FcResultMatch) file = reinterpret_cast<const char*>(name);
    }
    if (found != nullptr) FcFontSetDestroy(found);
    FcObjectSetDestroy(wanted);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    if (file.empty()) missing(f, "not installed");
    return file;
}

FT_Library freetype() {
    static FT_Library library = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) throw CanvasError("FreeType could not be started");
        return l;
    }();
    return library;
}

const cairo_user_data_key_t face_key{};

void release_face(void* face) { FT_Done_Face(static_cast<FT_Face>(face)); }

std::unique_ptr<FontFace> load(Typeface typeface) {
    const Family f = family_of(typeface);
    const std::string file = font_file(f);
    FT_Face ft = nullptr;
    if (FT_New_Face(freetype(), file.c_str(), 0, &ft) != 0) missing(f, "cannot load " + file);
    FT_CharMap own = nullptr;
    for (int i = 0; i < ft->num_charmaps; ++i) {
        if (ft->charmaps[i]->platform_id == adobe_platform) own = ft->charmaps[i];
    }
    if (own == nullptr || FT_Set_Charmap(ft, own) != 0) {
        FT_Done_Face(ft);
        missing(f, file + " has no encoding of its own");
    }
    auto result = std::make_unique<FontFace>();
    const double units = ft->units_per_EM > 0 ? ft->units_per_EM : 1000.0;
    const auto advance_of = [&](FT_UInt glyph, double& advance) {
        if (FT_Load_Glyph(ft, glyph, FT_LOAD_NO_SCALE) != 0) return false;
        advance = static_cast<double>(ft->glyph->metrics.horiAdvance) / units;
        return true;
    };
    // A code the encoding has no glyph for shows the font's .notdef glyph,
    // which draws nothing but advances by its width.
    double notdef = 0.0;
    advance_of(FT_Get_Name_Index(ft, ".notdef"), notdef);
    for (unsigned code = 0; code < 256; ++code) {
        const FT_UInt glyph = FT_Get_Char_Index(ft, code);
        result->advance[code] = notdef;
        if (glyph != 0 && advance_of(glyph, result->advance[code])) result->glyph[code] = glyph;
    }
    result->face = cairo_ft_font_face_create_for_ft_face(ft, 0);
    cairo_font_face_set_user_data(result->face, &face_key, ft, release_face);
    return result;
}

}  // namespace

const FontFace& font_face(Typeface typeface) {
    // Kept for the whole process: cairo's caches may hold the faces.
    // Loaded under a lock: conversions may run on several threads, and
    // FreeType's library takes one face at a time.
    static std::mutex loading;
    static std::array<FontFace*, 2> loaded{};
    const std::lock_guard lock(loading);
    FontFace*& slot = loaded[typeface == Typeface::helvetica ? 0 : 1];
    if (slot == nullptr) slot = load(typeface).release();
    return *slot;
}

}  // namespace qv::ps
