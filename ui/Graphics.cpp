/*
 * Converts colours to RGB, resolves colour identifiers, keeps a font description beside a GDI font
 * made on demand, and decodes pictures through the Windows Imaging Component for stretched,
 * alpha-blended drawing. Every TFont setter and assignment funnels into Changed, which drops the
 * cached HFONT so the next Handle() call rebuilds it, then raises OnChange. TPicture uses one
 * process-wide imaging factory: LoadFromBytes decodes into a premultiplied BGRA bitmap held in
 * FImage, and StretchDraw rescales that bitmap on each call into a DIB section before blending it
 * onto the target DC.
 */
#include "Graphics.h"

#include <wincodec.h>

#include <utility>

#include "ComRef.h"

COLORREF ColorToRGB(TColor Color) {
    // A high byte of 0xFF marks a system colour whose low byte is the COLOR_xxx index, so
    // clBtnFace becomes GetSysColor(COLOR_BTNFACE). Anything else keeps its low 24 bits, so clNone
    // (0x1FFFFFFF) yields 0xFFFFFF.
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
    // The first table entry whose name matches wins; Color is left untouched when none does.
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

// The copy takes the description only. It gets no HFONT, building its own on its first Handle()
// call, and no OnChange listener.
TFont::TFont(const TFont& other)
    : FName(other.FName), FHeight(other.FHeight), FColor(other.FColor), FCharset(other.FCharset),
      FStyle(other.FStyle) {}

// Self-assignment returns early so that Changed does not free the handle for nothing. Otherwise
// the target keeps its own OnChange, which fires even when every field was already equal.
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
    // Each setter ignores a value equal to the current one, so the font is rebuilt and OnChange
    // fires only on a real change.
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
    // The LOGFONTW is zeroed first, so width, escapement and the other unset fields take their
    // defaults. Copying at most LF_FACESIZE - 1 characters leaves the final zero in place: a
    // longer face name is cut but stays terminated.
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
    // The old handle goes first, so an OnChange listener that calls Handle() gets a font built
    // from the new values.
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

// The imaging component's factory, made on first use and kept until the process
// ends: pictures may live in forms that outlast any static object. The component
// is a COM server, so the thread joins COM first (an apartment it already has is kept).
IWICImagingFactory* ImagingFactory() {
    // The lambda runs once. If factory creation fails, the static stays null for the rest of the
    // process, and loading and drawing then return early.
    static IWICImagingFactory* const factory = [] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        IWICImagingFactory* made = nullptr;
        if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                    reinterpret_cast<void**>(&made))))
            made = nullptr;
        return made;
    }();
    return factory;
}

// Premultiplied BGRA is what AlphaBlend draws, and it scales without dark fringes.
const WICPixelFormatGUID& PictureFormat() { return GUID_WICPixelFormat32bppPBGRA; }

}  // namespace

TPicture::TPicture() = default;

TPicture::~TPicture() { Clear(); }

void TPicture::Clear() {
    if (FImage) {
        static_cast<IWICBitmap*>(FImage)->Release();
        FImage = nullptr;
    }
    FWidth = FHeight = 0;
}

bool TPicture::LoadFromBytes(const void* Data, std::size_t Size) {
    // Clearing first means every false return below leaves an empty picture rather than the
    // previous one.
    Clear();
    IWICImagingFactory* factory = ImagingFactory();
    // InitializeFromMemory takes a DWORD size, so larger buffers are refused rather than
    // truncated.
    if (!Data || Size == 0 || Size > MAXDWORD || !factory) return false;

    // The bitmap made below holds its own copy of the pixels, so the stream may
    // read the caller's bytes in place.
    ComRef<IWICStream> stream;
    ComRef<IWICBitmapDecoder> decoder;
    ComRef<IWICBitmapFrameDecode> frame;
    ComRef<IWICFormatConverter> converter;
    IWICBitmap* bitmap = nullptr;
    UINT width = 0, height = 0;
    // Only the first frame is decoded. Each step runs only if the previous one succeeded. The
    // ComRef holders release whatever was made when the function returns, while bitmap stays
    // unowned until it is stored below.
    if (FAILED(factory->CreateStream(stream.Out())) ||
        FAILED(stream->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(Data)), static_cast<DWORD>(Size))) ||
        FAILED(factory->CreateDecoderFromStream(stream.Get(), nullptr, WICDecodeMetadataCacheOnLoad, decoder.Out())) ||
        FAILED(decoder->GetFrame(0, frame.Out())) || FAILED(factory->CreateFormatConverter(converter.Out())) ||
        FAILED(converter->Initialize(frame.Get(), PictureFormat(), WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom)) ||
        FAILED(converter->GetSize(&width, &height)) || width == 0 || height == 0 ||
        FAILED(factory->CreateBitmapFromSource(converter.Get(), WICBitmapCacheOnLoad, &bitmap)))
        return false;

    FImage = bitmap;  // released by Clear
    FWidth = static_cast<int>(width);
    FHeight = static_cast<int>(height);
    if (OnChange) OnChange(nullptr);
    return true;
}

bool TPicture::LoadFromResource(HMODULE Module, const wchar_t* ResName, const wchar_t* ResType) {
    // A missing or unloadable resource returns false without clearing, so the current picture
    // stays; once bytes are found, LoadFromBytes clears it first. The locked memory belongs to the
    // module and needs no freeing.
    HRSRC info = FindResourceW(Module, ResName, ResType);
    if (!info) return false;
    HGLOBAL loaded = LoadResource(Module, info);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    return data && LoadFromBytes(data, SizeofResource(Module, info));
}

void TPicture::StretchDraw(HDC DC, const RECT& Dest) const {
    const int width = Dest.right - Dest.left;
    const int height = Dest.bottom - Dest.top;
    IWICImagingFactory* factory = ImagingFactory();
    if (!FImage || width <= 0 || height <= 0 || !factory) return;

    // Scaled by the imaging component into a bitmap of the target's size, then
    // blended 1:1: GDI's own stretching of alpha bitmaps is coarse.
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down, as the imaging component writes rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    TGdiObject bitmap(CreateDIBSection(DC, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!bitmap.Get() || !bits) return;

    ComRef<IWICBitmapScaler> scaler;
    // Each 32-bit pixel takes four bytes, with no row padding. A 100 by 50 target gives a stride
    // of 400 and a 20000-byte buffer, which matches the DIB section's rows.
    const UINT stride = static_cast<UINT>(width) * 4;
    if (FAILED(factory->CreateBitmapScaler(scaler.Out())) ||
        FAILED(scaler->Initialize(static_cast<IWICBitmap*>(FImage), static_cast<UINT>(width), static_cast<UINT>(height),
                                  WICBitmapInterpolationModeFant)) ||
        FAILED(scaler->CopyPixels(nullptr, stride, stride * static_cast<UINT>(height), static_cast<BYTE*>(bits))))
        return;

    HDC memory = CreateCompatibleDC(DC);
    if (!memory) return;
    HGDIOBJ old = SelectObject(memory, bitmap.Get());
    // AC_SRC_ALPHA with a constant alpha of 255 blends by each pixel's own premultiplied alpha,
    // which is why pictures are converted to PBGRA on load.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(DC, Dest.left, Dest.top, width, height, memory, 0, 0, width, height, blend);
    // The DIB section is deselected before the DC is deleted, so the TGdiObject holder can delete
    // it when the function returns.
    SelectObject(memory, old);
    DeleteDC(memory);
}
