// Colours, fonts and pictures: the drawing side of the windowing layer.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"

// A colour: 0x00BBGGRR for a plain colour, or a system colour index with the
// high byte 0xFF (clSystemColor | COLOR_xxx).
using TColor = std::int32_t;

inline constexpr TColor clSystemColor = static_cast<TColor>(0xFF000000);
inline constexpr TColor clNone = 0x1FFFFFFF;
inline constexpr TColor clDefault = 0x20000000;

inline constexpr TColor clBlack = 0x000000;
inline constexpr TColor clMaroon = 0x000080;
inline constexpr TColor clGreen = 0x008000;
inline constexpr TColor clOlive = 0x008080;
inline constexpr TColor clNavy = 0x800000;
inline constexpr TColor clPurple = 0x800080;
inline constexpr TColor clTeal = 0x808000;
inline constexpr TColor clGray = 0x808080;
inline constexpr TColor clSilver = 0xC0C0C0;
inline constexpr TColor clRed = 0x0000FF;
inline constexpr TColor clLime = 0x00FF00;
inline constexpr TColor clYellow = 0x00FFFF;
inline constexpr TColor clBlue = 0xFF0000;
inline constexpr TColor clFuchsia = 0xFF00FF;
inline constexpr TColor clAqua = 0xFFFF00;
inline constexpr TColor clWhite = 0xFFFFFF;

inline constexpr TColor clBtnFace = clSystemColor | COLOR_BTNFACE;
inline constexpr TColor clBtnText = clSystemColor | COLOR_BTNTEXT;
inline constexpr TColor clWindow = clSystemColor | COLOR_WINDOW;
inline constexpr TColor clWindowText = clSystemColor | COLOR_WINDOWTEXT;
inline constexpr TColor clHighlight = clSystemColor | COLOR_HIGHLIGHT;
inline constexpr TColor clHighlightText = clSystemColor | COLOR_HIGHLIGHTTEXT;

// The RGB value to draw with: system colours are looked up now.
COLORREF ColorToRGB(TColor Color);

// The colour named by a "clXxx" identifier, as form resources write them.
bool IdentToColor(const std::wstring& Ident, TColor& Color);

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;

// A font description and the GDI font made from it on demand. Height follows
// the usual rule: negative is the character height in pixels, positive the cell height.
class TFont {
public:
    TFont();
    TFont(const TFont& other);
    TFont& operator=(const TFont& other);
    ~TFont();

    const std::wstring& Name() const { return FName; }
    void SetName(const std::wstring& Value);
    int Height() const { return FHeight; }
    void SetHeight(int Value);
    TColor Color() const { return FColor; }
    void SetColor(TColor Value);
    BYTE Charset() const { return FCharset; }
    void SetCharset(BYTE Value);
    TFontStyles Style() const { return FStyle; }
    void SetStyle(TFontStyles Value);

    // Told after every change, so that the control using the font can redraw.
    TNotifyEvent OnChange;

    // The GDI font; made on first use after a change, owned by this object.
    HFONT Handle() const;

private:
    void Changed();
    void FreeHandle() const;

    std::wstring FName = L"Tahoma";
    int FHeight = -11;
    TColor FColor = clWindowText;
    BYTE FCharset = DEFAULT_CHARSET;
    TFontStyles FStyle;
    mutable HFONT FHandle = nullptr;
};

// A decoded picture (PNG and the other formats the imaging library reads),
// drawn stretched into a rectangle.
class TPicture {
public:
    TPicture();
    ~TPicture();
    TPicture(const TPicture&) = delete;
    TPicture& operator=(const TPicture&) = delete;

    // Decodes the bytes of an image file; false (and an empty picture) when they are no image.
    bool LoadFromBytes(const void* Data, std::size_t Size);
    // Decodes a resource of the given module.
    bool LoadFromResource(HMODULE Module, const wchar_t* ResName, const wchar_t* ResType);
    void Clear();

    bool Empty() const { return FImage == nullptr; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }

    // Draws the picture scaled to Dest.
    void StretchDraw(HDC DC, const RECT& Dest) const;

    TNotifyEvent OnChange;

private:
    void* FImage = nullptr;  // the imaging library's bitmap
    int FWidth = 0;
    int FHeight = 0;
};

// A GDI object owned for its lifetime.
class TGdiObject {
public:
    explicit TGdiObject(HGDIOBJ object = nullptr) : FObject(object) {}
    ~TGdiObject() {
        if (FObject) DeleteObject(FObject);
    }
    TGdiObject(const TGdiObject&) = delete;
    TGdiObject& operator=(const TGdiObject&) = delete;
    HGDIOBJ Get() const { return FObject; }

private:
    HGDIOBJ FObject;
};
