// What a player on Windows sees in the captions, as GDI in the test prefix draws
// it: Marlett for the caption buttons (the system draws "r" in Marlett as the
// close cross; without the font the letters themselves show), and Chinese text
// set in the Latin faces of the program's forms drawn from a linked CJK font,
// not as boxes.
#include <windows.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

// A font by face name for a memory DC; freed with the object.
class Font {
public:
    Font(const wchar_t* face, int height, BYTE charset)
        : FFont(CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, charset, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, face)) {}
    ~Font() {
        if (FFont) DeleteObject(FFont);
    }
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;
    HFONT Handle() const { return FFont; }

private:
    HFONT FFont;
};

// A 32-bit top-down bitmap selected into a memory DC.
class Canvas {
public:
    static constexpr int kWidth = 48, kHeight = 32;
    Canvas() : FDC(CreateCompatibleDC(nullptr)) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = kWidth;
        info.bmiHeader.biHeight = -kHeight;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        FBitmap = CreateDIBSection(FDC, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&FBits), nullptr, 0);
        FOld = SelectObject(FDC, FBitmap);
    }
    ~Canvas() {
        SelectObject(FDC, FOld);
        DeleteObject(FBitmap);
        DeleteDC(FDC);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    HDC DC() const { return FDC; }

    // The pixels of `text` drawn in `font` as the windowing layer draws captions.
    std::vector<DWORD> Draw(const Font& font, const std::wstring& text) {
        RECT rect{0, 0, kWidth, kHeight};
        FillRect(FDC, &rect, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        const HGDIOBJ old = SelectObject(FDC, font.Handle());
        SetTextColor(FDC, RGB(0, 0, 0));
        SetBkMode(FDC, TRANSPARENT);
        DrawTextW(FDC, text.c_str(), static_cast<int>(text.size()), &rect, DT_SINGLELINE | DT_NOPREFIX);
        SelectObject(FDC, old);
        GdiFlush();
        return std::vector<DWORD>(FBits, FBits + kWidth * kHeight);
    }

private:
    HDC FDC;
    HBITMAP FBitmap = nullptr;
    HGDIOBJ FOld = nullptr;
    DWORD* FBits = nullptr;
};

int Ink(const std::vector<DWORD>& pixels) {
    int n = 0;
    for (DWORD p : pixels) n += (p & 0xFFFFFF) != 0xFFFFFF;
    return n;
}

std::wstring FaceOf(HDC dc, const Font& font) {
    const HGDIOBJ old = SelectObject(dc, font.Handle());
    wchar_t face[LF_FACESIZE] = L"";
    GetTextFaceW(dc, LF_FACESIZE, face);
    SelectObject(dc, old);
    return face;
}

TEST(PrefixFonts, MarlettIsThereWithTheCaptionButtonGlyphs) {
    Canvas canvas;
    // As the system asks for it to draw caption buttons.
    const Font marlett(L"Marlett", -13, SYMBOL_CHARSET);
    EXPECT_EQ(FaceOf(canvas.DC(), marlett), L"Marlett");
    // Minimize, maximize, restore, close.
    const std::wstring buttons = L"012r";
    std::vector<WORD> glyphs(buttons.size());
    const HGDIOBJ old = SelectObject(canvas.DC(), marlett.Handle());
    ASSERT_EQ(GetGlyphIndicesW(canvas.DC(), buttons.c_str(), static_cast<int>(buttons.size()), glyphs.data(),
                               GGI_MARK_NONEXISTING_GLYPHS),
              static_cast<DWORD>(buttons.size()));
    SelectObject(canvas.DC(), old);
    for (std::size_t i = 0; i < buttons.size(); ++i)
        EXPECT_NE(glyphs[i], 0xFFFF) << "no Marlett glyph for '" << static_cast<char>(buttons[i]) << "'";
    // The close button's glyph is the cross, not the letter in a stand-in face.
    const Font letters(L"Tahoma", -13, DEFAULT_CHARSET);
    EXPECT_FALSE(canvas.Draw(marlett, L"r") == canvas.Draw(letters, L"r")) << "Marlett's \"r\" is the letter";
}

// The overlay's title "ALT + Q 显示/隐藏" is set in Verdana (ANSI character set),
// the main window's captions in Tahoma: Windows draws the Chinese from a linked
// font. A missing glyph is drawn as the same box for every character, so four
// different characters must come out as four different pictures with ink.
TEST(PrefixFonts, ChineseInTheFormsLatinFacesIsDrawnNotBoxed) {
    const struct {
        const wchar_t* face;
        int height;
        BYTE charset;
    } faces[] = {{L"Verdana", -11, ANSI_CHARSET}, {L"Tahoma", -13, DEFAULT_CHARSET}, {L"MS Shell Dlg", -11, DEFAULT_CHARSET}};
    Canvas canvas;
    for (const auto& f : faces) {
        SCOPED_TRACE(testing::Message() << std::string(f.face, f.face + wcslen(f.face)));
        const Font font(f.face, f.height, f.charset);
        const std::vector<DWORD> noGlyph = canvas.Draw(font, L"\xE000");  // private use: no font of the prefix has it
        std::vector<std::vector<DWORD>> drawn;
        for (const wchar_t* ch : {L"\x663E", L"\x793A", L"\x9690", L"\x85CF"}) {  // 显 示 隐 藏
            drawn.push_back(canvas.Draw(font, ch));
            EXPECT_GT(Ink(drawn.back()), 0);
            EXPECT_FALSE(drawn.back() == noGlyph) << "drawn as the missing-glyph box";
        }
        for (std::size_t i = 0; i < drawn.size(); ++i)
            for (std::size_t j = i + 1; j < drawn.size(); ++j)
                EXPECT_FALSE(drawn[i] == drawn[j]) << "characters " << i << " and " << j << " look alike";
        // The Latin part keeps its own face: the link adds glyphs, it does not replace the font.
        EXPECT_NE(FaceOf(canvas.DC(), font), L"WenQuanYi Micro Hei");
    }
}

}  // namespace
