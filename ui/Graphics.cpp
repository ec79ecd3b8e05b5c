#include "Graphics.h"

#include <objidl.h>
#include <gdiplus.h>

#include <cstring>
#include <utility>

COLORREF ColorToRGB(TColor Color) {
    if ((Color & clSystemColor) == clSystemColor) return GetSysColor(Color & 0xFF);
    return static_cast<COLORREF>(Color) & 0xFFFFFF;
}

bool IdentToColor(const std::wstring& Ident, TColor& Color) {
    static const std::pair<const wchar_t*, TColor> kNames[] = {
        {L"clBlack", clBlack},       {L"clMaroon", clMaroon},       {L"clGreen", clGreen},
        {L"clOlive", clOlive},       {L"clNavy", clNavy},           {L"clPurple", clPurple},
        {L"clTeal", clTeal},         {L"clGray", clGray},           {L"clSilver", clSilver},
        {L"clRed", clRed},           {L"clLime", clLime},           {L"clYellow", clYellow},
        {L"clBlue", clBlue},         {L"clFuchsia", clFuchsia},     {L"clAqua", clAqua},
        {L"clWhite", clWhite},       {L"clBtnFace", clBtnFace},     {L"clBtnText", clBtnText},
        {L"clWindow", clWindow},     {L"clWindowText", clWindowText}, {L"clHighlight", clHighlight},
        {L"clHighlightText", clHighlightText}, {L"clNone", clNone}, {L"clDefault", clDefault},
    };
    for (const auto& [name, value] : kNames) {
        if (SameText(Ident, name)) {
            Color = value;
            return true;
        }
    }
    return false;
}

// ---------------------------------------------------------------- TFont

TFont::TFont() = default;

TFont::TFont(const TFont& other)
    : FName(other.FName), FHeight(other.FHeight), FColor(other.FColor), FCharset(other.FCharset),
      FStyle(other.FStyle) {}

TFont& TFont::operator=(const TFont& other) {
    if (this == &other) return *this;
    FName = other.FName;
    FHeight = other.FHeight;
    FColor = other.FColor;
    FCharset = other.FCharset;
    FStyle = other.FStyle;
    Changed();
    return *this;
}

TFont::~TFont() { FreeHandle(); }

void TFont::SetName(const std::wstring& Value) {
    if (Value == FName) return;
    FName = Value;
    Changed();
}

void TFont::SetHeight(int Value) {
    if (Value == FHeight) return;
    FHeight = Value;
    Changed();
}

void TFont::SetColor(TColor Value) {
    if (Value == FColor) return;
    FColor = Value;
    Changed();
}

void TFont::SetCharset(BYTE Value) {
    if (Value == FCharset) return;
    FCharset = Value;
    Changed();
}

void TFont::SetStyle(TFontStyles Value) {
    if (Value == FStyle) return;
    FStyle = Value;
    Changed();
}

HFONT TFont::Handle() const {
    if (!FHandle) {
        LOGFONTW lf{};
        lf.lfHeight = FHeight;
        lf.lfWeight = FStyle.Contains(fsBold) ? FW_BOLD : FW_NORMAL;
        lf.lfItalic = FStyle.Contains(fsItalic);
        lf.lfUnderline = FStyle.Contains(fsUnderline);
        lf.lfStrikeOut = FStyle.Contains(fsStrikeOut);
        lf.lfCharSet = FCharset;
        lf.lfQuality = DEFAULT_QUALITY;
        wcsncpy(lf.lfFaceName, FName.c_str(), LF_FACESIZE - 1);
        FHandle = CreateFontIndirectW(&lf);
    }
    return FHandle;
}

void TFont::Changed() {
    FreeHandle();
    if (OnChange) OnChange(nullptr);
}

void TFont::FreeHandle() const {
    if (FHandle) {
        DeleteObject(FHandle);
        FHandle = nullptr;
    }
}

// ---------------------------------------------------------------- TPicture

namespace {

// The imaging library is started on first use and left running until the
// process ends: pictures may live in forms that outlast any static object.
bool EnsureGdiplus() {
    static const bool started = [] {
        Gdiplus::GdiplusStartupInput input;
        ULONG_PTR token = 0;
        return Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
    }();
    return started;
}

}  // namespace

TPicture::TPicture() = default;

TPicture::~TPicture() { Clear(); }

void TPicture::Clear() {
    if (FImage) {
        Gdiplus::DllExports::GdipDisposeImage(static_cast<Gdiplus::GpImage*>(FImage));
        FImage = nullptr;
    }
    FWidth = FHeight = 0;
}

bool TPicture::LoadFromBytes(const void* Data, std::size_t Size) {
    Clear();
    if (!Data || Size == 0 || !EnsureGdiplus()) return false;

    // The stream owns a copy of the bytes; the bitmap keeps the stream while it lives,
    // and the stream is released with the last reference.
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, Size);
    if (!memory) return false;
    if (void* target = GlobalLock(memory)) {
        std::memcpy(target, Data, Size);
        GlobalUnlock(memory);
    }
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream))) {
        GlobalFree(memory);
        return false;
    }
    Gdiplus::GpBitmap* bitmap = nullptr;
    const Gdiplus::Status status = Gdiplus::DllExports::GdipCreateBitmapFromStream(stream, &bitmap);
    stream->Release();
    if (status != Gdiplus::Ok || !bitmap) return false;

    FImage = bitmap;
    UINT width = 0, height = 0;
    Gdiplus::DllExports::GdipGetImageWidth(bitmap, &width);
    Gdiplus::DllExports::GdipGetImageHeight(bitmap, &height);
    FWidth = static_cast<int>(width);
    FHeight = static_cast<int>(height);
    if (OnChange) OnChange(nullptr);
    return true;
}

bool TPicture::LoadFromResource(HMODULE Module, const wchar_t* ResName, const wchar_t* ResType) {
    HRSRC info = FindResourceW(Module, ResName, ResType);
    if (!info) return false;
    HGLOBAL loaded = LoadResource(Module, info);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    return data && LoadFromBytes(data, SizeofResource(Module, info));
}

void TPicture::StretchDraw(HDC DC, const RECT& Dest) const {
    if (!FImage) return;
    Gdiplus::GpGraphics* graphics = nullptr;
    if (Gdiplus::DllExports::GdipCreateFromHDC(DC, &graphics) != Gdiplus::Ok) return;
    Gdiplus::DllExports::GdipSetInterpolationMode(graphics, Gdiplus::InterpolationModeHighQualityBicubic);
    Gdiplus::DllExports::GdipSetPixelOffsetMode(graphics, Gdiplus::PixelOffsetModeHalf);
    Gdiplus::DllExports::GdipDrawImageRectI(graphics, static_cast<Gdiplus::GpImage*>(FImage), Dest.left, Dest.top,
                                            Dest.right - Dest.left, Dest.bottom - Dest.top);
    Gdiplus::DllExports::GdipDeleteGraphics(graphics);
}
