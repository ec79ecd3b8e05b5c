// Forms built from form resources: kinds, fields, properties, handlers,
// scaling from the design resolution, and the errors of a resource that does
// not fit the form.
#include "ui/Application.h"
#include "ui/Buttons.h"
#include "ui/ExtCtrls.h"
#include "ui/FormLoader.h"
#include "ui/Forms.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using TTitleEvent = std::function<void(TObject* Sender, const std::wstring& ATitle)>;

// Stands for a control that another layer registers (the browser control).
class TFakeBrowser : public TWinControl {
public:
    explicit TFakeBrowser(TComponent* AOwner) : TWinControl(AOwner) {}
    // Filled by the property setter registered below, from the resource's quoted string.
    std::wstring DefaultUrl;
    TTitleEvent OnTitleChanged;
};

void RegisterFakeBrowser()
{
    // Registers the kind under its class name with the shared control and windowed-control
    // properties, plus one event and one string property of its own. Two tests call this, each
    // before its form is read.
    auto kind = RegisterComponentClass<TFakeBrowser>(L"TFakeBrowser");
    AddControlProperties(kind);
    AddWinControlProperties(kind);
    kind.EventProperty(L"OnTitleChanged", &TFakeBrowser::OnTitleChanged)
        .Property(L"DefaultUrl", [](TFakeBrowser& b, const FormProperty& p, TFormReader& r) { b.DefaultUrl = r.String(p); });
}

class TfrmTest : public TForm {
public:
    using Configure = std::function<void(TfrmTest&, TFormBindings<TfrmTest>&)>;

    // Handlers are bound by name, then the optional configure step adds fields or sets flags, and
    // the resource is read last. Every handler or field the resource names is therefore known
    // before reading starts. displayPPI is the resolution that lengths are scaled to.
    TfrmTest(std::string_view text, int displayPPI, const Configure& configure = {}) : TForm(nullptr)
    {
        TFormBindings<TfrmTest> bind(*this);
        bind.Handler(L"FormCreate", &TfrmTest::FormCreate)
            .Handler(L"FormClose", &TfrmTest::FormClose)
            .Handler(L"btnClick", &TfrmTest::btnClick)
            .Handler(L"imgMouseMove", &TfrmTest::imgMouseMove)
            .Handler(L"wkeTitleChanged", &TfrmTest::wkeTitleChanged);
        // The configure step runs before the resource is read. This is the only point where fields
        // can be bound and flags such as throwOnCreate can be set in time for FormCreate.
        if (configure) configure(*this, bind);
        // The second value of the options is the display resolution, taken from displayPPI.
        LoadFormFromText(*this, text, L"TFRMTEST", bind, {nullptr, displayPPI});
    }

    // The loader fills a field only when its name was bound with Field. Unbound fields stay null.
    TPanel* pnl_main = nullptr;
    TPanel* pnl_tool = nullptr;
    TBitBtn* btnCLose = nullptr;
    TImage* img = nullptr;
    TTimer* tmr = nullptr;
    TFakeBrowser* wke = nullptr;

    std::vector<std::wstring> log;
    int createCount = 0;
    bool fieldsSetAtCreate = false;
    // Set by a configure step before the resource is read, to make FormCreate throw.
    bool throwOnCreate = false;

    void FormCreate(TObject* Sender)
    {
        ++createCount;
        // True only if the sender is this form and every field that BindAll binds is already set.
        // wke is not checked, because the overlay has no browser.
        fieldsSetAtCreate = Sender == this && pnl_main && pnl_tool && btnCLose && img && tmr;
        log.push_back(L"FormCreate");
        if (throwOnCreate) throw Exception(L"creation failed \u663E\u793A");
    }
    // Closing this form hides it rather than freeing it.
    void FormClose(TObject*, TCloseAction& Action) { Action = caHide; }
    // The overlay shares this handler among OnClick, OnMouseLeave and OnTimer, so it logs the
    // sender's name to tell them apart.
    void btnClick(TObject* Sender) { log.push_back(L"click " + static_cast<TComponent*>(Sender)->Name()); }
    void imgMouseMove(TObject* Sender, TShiftState, int X, int Y)
    {
        // The Tag identifies the sender; the overlay's image has Tag 7.
        log.push_back(L"move " + std::to_wstring(static_cast<TComponent*>(Sender)->Tag()) + L" " +
                      std::to_wstring(X) + L"," + std::to_wstring(Y));
    }
    void wkeTitleChanged(TObject*, const std::wstring& ATitle) { log.push_back(L"title " + ATitle); }
};

// Binds every overlay component that has a field. pnlPic has no field, so the tests reach it only
// through FindComponent.
void BindAll(TfrmTest& f, TFormBindings<TfrmTest>& b)
{
    b.Field(L"pnl_main", f.pnl_main)
        .Field(L"pnl_tool", f.pnl_tool)
        .Field(L"btnCLose", f.btnCLose)
        .Field(L"img", f.img)
        .Field(L"tmr", f.tmr);
}

// The overlay resource: a teal, transparent, alpha-blended borderless form holding nested
// top-aligned panels, a right-aligned button, a stretched image with 1-pixel margins inside a 48
// by 48 panel, and a disabled non-visual timer. Several events share one handler.
const char kOverlay[] = R"(object frmTest: TfrmTest
  Left = 10
  Top = 20
  ClientWidth = 280
  ClientHeight = 431
  Caption = 'frmTest'
  Color = clTeal
  TransparentColor = True
  TransparentColorValue = clTeal
  AlphaBlend = True
  AlphaBlendValue = 240
  BorderStyle = bsNone
  Position = poOwnerFormCenter
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'Tahoma'
  Font.Style = []
  BiDiMode = bdLeftToRight
  ParentBiDiMode = False
  FormStyle = fsNormal
  PixelsPerInch = 96
  TextHeight = 13
  OnCreate = FormCreate
  OnClose = FormClose
  object pnl_main: TPanel
    Left = 0
    Top = 0
    Width = 280
    Height = 170
    Align = alTop
    BevelOuter = bvNone
    Color = 2631467
    ParentBackground = False
    Ctl3D = False
    ParentCtl3D = False
    Locked = True
    ShowCaption = False
    TabOrder = 0
    object pnl_tool: TPanel
      Left = 0
      Top = 0
      Width = 280
      Height = 30
      Align = alTop
      BevelOuter = bvSpace
      Caption = 'ALT + Q 显示/隐藏'
      Color = $0029282C
      Font.Charset = ANSI_CHARSET
      Font.Color = clSilver
      Font.Height = -11
      Font.Name = 'Verdana'
      Font.Style = [fsBold]
      ParentFont = False
      TabOrder = 8
      object btnCLose: TBitBtn
        Left = 251
        Top = 1
        Width = 28
        Height = 28
        Align = alRight
        Caption = 'X'
        TabStop = False
        OnClick = btnClick
      end
    end
    object pnlPic: TPanel
      Left = 19
      Top = 47
      Width = 48
      Height = 48
      BevelOuter = bvNone
      Color = clLime
      object img: TImage
        Tag = 7
        AlignWithMargins = True
        Left = 1
        Top = 1
        Width = 46
        Height = 46
        Margins.Left = 1
        Margins.Top = 1
        Margins.Right = 1
        Margins.Bottom = 1
        Align = alClient
        Stretch = True
        Picture.Data = resource 'TESTPICTURE'
        OnMouseMove = imgMouseMove
        OnMouseLeave = btnClick
      end
    end
  end
  object tmr: TTimer
    Enabled = False
    Interval = 300
    OnTimer = btnClick
  end
end
)";

TEST(FormLoader, BuildsComponentsFieldsPropertiesAndHandlers)
{
    TfrmTest f(kOverlay, 96, BindAll);

    EXPECT_EQ(f.Name(), L"frmTest");
    EXPECT_EQ(f.Caption(), L"frmTest");
    EXPECT_EQ(f.Left(), 10);
    EXPECT_EQ(f.Top(), 20);
    EXPECT_EQ(f.ClientWidth(), 280);
    EXPECT_EQ(f.ClientHeight(), 431);
    EXPECT_EQ(f.Color(), clTeal);
    EXPECT_TRUE(f.AlphaBlend());
    EXPECT_EQ(f.AlphaBlendValue(), 240);
    EXPECT_TRUE(f.TransparentColor());
    EXPECT_EQ(f.TransparentColorValue(), clTeal);
    EXPECT_EQ(f.BorderStyle(), bsNone);
    EXPECT_EQ(f.Position(), poOwnerFormCenter);
    EXPECT_EQ(f.Font().Name(), L"Tahoma");
    EXPECT_EQ(f.Font().Height(), -11);
    EXPECT_TRUE(f.OnClose);

    // Every component belongs to the form and sits on the control that encloses it.
    ASSERT_NE(f.pnl_main, nullptr);
    ASSERT_NE(f.pnl_tool, nullptr);
    ASSERT_NE(f.btnCLose, nullptr);
    ASSERT_NE(f.img, nullptr);
    ASSERT_NE(f.tmr, nullptr);
    // Six components, counted with pnlPic, which has no field. The form owns all of them, whatever
    // control they sit on.
    EXPECT_EQ(f.ComponentCount(), 6);
    for (TComponent* c : {static_cast<TComponent*>(f.pnl_main), static_cast<TComponent*>(f.btnCLose),
                          static_cast<TComponent*>(f.tmr)})
        EXPECT_EQ(c->Owner(), &f);
    // Parent follows nesting in the resource, while Owner is always the form.
    EXPECT_EQ(f.pnl_main->Parent(), &f);
    EXPECT_EQ(f.pnl_tool->Parent(), f.pnl_main);
    EXPECT_EQ(f.btnCLose->Parent(), f.pnl_tool);
    EXPECT_EQ(f.img->Parent(), f.FindComponent(L"pnlPic"));

    EXPECT_EQ(f.pnl_main->Align(), alTop);
    EXPECT_EQ(f.pnl_main->BevelOuter(), bvNone);
    // The colour is a plain decimal integer, stored as given.
    EXPECT_EQ(f.pnl_main->Color(), 2631467);
    EXPECT_FALSE(f.pnl_main->ParentBackground());
    EXPECT_TRUE(f.pnl_main->Locked());
    EXPECT_FALSE(f.pnl_main->ShowCaption());
    EXPECT_EQ(f.pnl_tool->Caption(), L"ALT + Q \u663E\u793A/\u9690\u85CF");
    EXPECT_EQ(f.pnl_tool->BevelOuter(), bvSpace);
    // A value written with a $ prefix is read as hexadecimal.
    EXPECT_EQ(f.pnl_tool->Color(), 0x0029282C);
    EXPECT_EQ(f.pnl_tool->TabOrder(), 8);
    EXPECT_FALSE(f.pnl_tool->ParentFont());
    EXPECT_EQ(f.pnl_tool->Font().Name(), L"Verdana");
    EXPECT_EQ(f.pnl_tool->Font().Color(), clSilver);
    EXPECT_EQ(f.pnl_tool->Font().Charset(), ANSI_CHARSET);
    EXPECT_TRUE(f.pnl_tool->Font().Style().Contains(fsBold));
    EXPECT_EQ(f.btnCLose->Caption(), L"X");
    EXPECT_FALSE(f.btnCLose->TabStop());
    EXPECT_EQ(f.img->Tag(), 7);
    EXPECT_TRUE(f.img->Stretch());
    // The picture's size comes from the program resource TESTPICTURE, not from the image's
    // 46-pixel bounds.
    EXPECT_EQ(f.img->Picture().Width(), 6);
    EXPECT_EQ(f.img->Picture().Height(), 5);
    EXPECT_FALSE(f.tmr->Enabled());
    EXPECT_EQ(f.tmr->Interval(), 300u);

    // Laid out once the form was read: the aligned children fill their parents.
    const RECT main = f.pnl_main->BoundsRect();
    EXPECT_EQ(main.right - main.left, 280);
    EXPECT_EQ(main.bottom - main.top, 170);
    // The panel is 280 wide; minus the 1-pixel bevel and the 28-pixel button, that leaves 251.
    EXPECT_EQ(f.btnCLose->Left(), 251);  // right-aligned inside the 1-pixel bevel
    EXPECT_EQ(f.btnCLose->Top(), 1);
    EXPECT_EQ(f.img->Left(), 1);  // margins of 1 inside its 48 x 48 panel
    // 48 minus a margin of 1 on each side gives 46.
    EXPECT_EQ(f.img->Width(), 46);
    EXPECT_EQ(f.img->Height(), 46);

    // The creation handler ran once, after every field was filled.
    EXPECT_EQ(f.createCount, 1);
    EXPECT_TRUE(f.fieldsSetAtCreate);

    // Events call the form's methods with the component as the sender.
    ASSERT_TRUE(f.btnCLose->OnClick);
    f.btnCLose->OnClick(f.btnCLose);
    // The call passes an empty shift state and the point (3, 4). The Tag of 7 then appears in the
    // log.
    f.img->OnMouseMove(f.img, {}, 3, 4);
    f.img->OnMouseLeave(f.img);
    // OnTimer is read through a getter that returns the event, which is then called with the timer
    // as sender.
    f.tmr->OnTimer()(f.tmr);
    EXPECT_EQ(f.log, (std::vector<std::wstring>{L"FormCreate", L"click btnCLose", L"move 7 3,4", L"click img",
                                                  L"click tmr"}));
}

TEST(FormLoader, AlignedControlsAreLaidOutOnceTheFormIsRead)
{
    // Stored sizes that disagree with the parent's (a hand-edited client size):
    // alignment decides, from the sizes the whole resource gives.
    const char text[] = "object frmTest: TfrmTest\n"
                        "  BorderStyle = bsNone\n"
                        "  ClientWidth = 300\n"
                        "  ClientHeight = 200\n"
                        "  object pnl_main: TPanel\n"
                        "    Width = 280\n"
                        "    Height = 50\n"
                        "    Align = alTop\n"
                        "    BevelOuter = bvNone\n"
                        "    object btnCLose: TBitBtn\n"
                        "      Left = 5\n"
                        "      Width = 28\n"
                        "      Align = alRight\n"
                        "    end\n"
                        "  end\n"
                        "  object pnl_tool: TPanel\n"
                        "    Align = alClient\n"
                        "  end\n"
                        "end\n";
    TfrmTest f(text, 96, [](TfrmTest& form, TFormBindings<TfrmTest>& b) {
        b.Field(L"pnl_main", form.pnl_main).Field(L"btnCLose", form.btnCLose).Field(L"pnl_tool", form.pnl_tool);
    });
    // alTop stretches pnl_main to the form's client width of 300, overriding its stored 280.
    EXPECT_EQ(f.pnl_main->Width(), 300);
    // Right-aligned in a 300-wide panel with no bevel, the button sits at 300 - 28 = 272,
    // overriding its stored Left of 5. alRight also gives it the panel's full height of 50.
    EXPECT_EQ(f.btnCLose->Left(), 272);
    EXPECT_EQ(f.btnCLose->Height(), 50);
    // alClient takes what remains below the top panel: top 50, height 200 - 50 = 150, width 300.
    EXPECT_EQ(f.pnl_tool->Top(), 50);
    EXPECT_EQ(f.pnl_tool->Width(), 300);
    EXPECT_EQ(f.pnl_tool->Height(), 150);
}

TEST(FormLoader, FieldsFollowTheirComponents)
{
    TfrmTest f(kOverlay, 96, BindAll);
    delete f.btnCLose;  // a component that goes by itself leaves no dangling field
    // The field was reset to null when its component was destroyed.
    EXPECT_EQ(f.btnCLose, nullptr);
}

struct ScaleCase {
    int design;  // 0: the resource gives no PixelsPerInch
    int display;
    // Expected values after scaling, in display pixels. The same font height is expected for the
    // form and the panel.
    int clientWidth, clientHeight, left, top, width, height, fontHeight, margin;
};

TEST(FormLoader, ScalesLengthsFromTheDesignResolution)
{
    // The expected numbers match scaling each edge by display/design and rounding, then taking
    // widths as differences. For example, 120 to 96 gives left 503 × 0.8 = 402.4, rounded to 402.
    // The right edge is 531 × 0.8 = 424.8, rounded to 425, so the width is 23 rather than 22.4
    // rounded to 22. Likewise font -13 × 0.8 = -10.4 gives -10, and margin 3 × 0.8 = 2.4 gives 2.
    const ScaleCase cases[] = {
        {120, 96, 770, 418, 402, 1, 23, 24, -10, 2},
        {120, 144, 1156, 628, 604, 1, 33, 36, -16, 4},
        {96, 96, 963, 523, 503, 1, 28, 30, -13, 3},
        {96, 120, 1204, 654, 629, 1, 35, 38, -16, 4},
        {0, 144, 963, 523, 503, 1, 28, 30, -13, 3},
    };
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.design) + " -> " + std::to_string(c.display));
        std::string text = "object frmTest: TfrmTest\n  ClientWidth = 963\n  ClientHeight = 523\n  Font.Height = -13\n";
        // When there is no PixelsPerInch line, nothing is scaled: the last case, at 144, expects
        // the stored sizes.
        if (c.design) text += "  PixelsPerInch = " + std::to_string(c.design) + "\n";
        text += "  object pnl_main: TPanel\n    Left = 503\n    Top = 1\n    Width = 28\n    Height = 30\n"
                "    Font.Height = -13\n    ParentFont = False\n    Margins.Left = 3\n  end\nend\n";
        // Only pnl_main is bound, so the other fields of the form stay null.
        TfrmTest f(text, c.display,
                   [](TfrmTest& form, TFormBindings<TfrmTest>& b) { b.Field(L"pnl_main", form.pnl_main); });
        EXPECT_EQ(f.ClientWidth(), c.clientWidth);
        EXPECT_EQ(f.ClientHeight(), c.clientHeight);
        EXPECT_EQ(f.Font().Height(), c.fontHeight);
        EXPECT_EQ(f.pnl_main->Left(), c.left);
        EXPECT_EQ(f.pnl_main->Top(), c.top);
        EXPECT_EQ(f.pnl_main->Width(), c.width);
        EXPECT_EQ(f.pnl_main->Height(), c.height);
        EXPECT_EQ(f.pnl_main->Font().Height(), c.fontHeight);
        EXPECT_EQ(f.pnl_main->Margins().Left, c.margin);
    }
}

TEST(FormLoader, KindsOfOtherLayersAreRegisteredByName)
{
    // The kind must be registered before the resource that names TFakeBrowser is read.
    RegisterFakeBrowser();
    const char text[] = "object frmTest: TfrmTest\n"
                        "  object pnl_main: TPanel\n"
                        "    object wke: TFakeBrowser\n"
                        "      Align = alClient\n"
                        "      DefaultUrl = 'http://127.0.0.1/Quorvex/'\n"
                        "      OnTitleChanged = wkeTitleChanged\n"
                        "    end\n"
                        "  end\n"
                        "end\n";
    TfrmTest f(text, 96, [](TfrmTest& form, TFormBindings<TfrmTest>& b) {
        b.Field(L"pnl_main", form.pnl_main).Field(L"wke", form.wke);
    });
    ASSERT_NE(f.wke, nullptr);
    EXPECT_EQ(f.wke->Parent(), f.pnl_main);
    EXPECT_EQ(f.wke->Align(), alClient);
    EXPECT_EQ(f.wke->DefaultUrl, L"http://127.0.0.1/Quorvex/");
    // Fires the event directly, with the sender and a title. This shows that the handler named in
    // the resource reached the form's method with the expected signature.
    f.wke->OnTitleChanged(f.wke, L"\u63D0\u793A");
    EXPECT_EQ(f.log.back(), L"title \u63D0\u793A");
}

struct BadCase {
    const char* body;  // placed inside "object frmTest: TfrmTest" ... "end", from line 2
    // This is the line the message must name. 0 marks problems found after reading, about the
    // form's fields, whose message names no line.
    int line;
    const wchar_t* problem;
};

TEST(FormLoader, ResourcesThatDoNotFitFailWithResourceAndLine)
{
    RegisterFakeBrowser();
    const BadCase cases[] = {
        {"  object x: TGauge\n  end\n", 2, L"unknown component kind 'TGauge'"},
        {"  object pnl_main: TPanel\n    Colour = clRed\n  end\n", 3, L"unknown property 'Colour' of TPanel"},
        {"  Caption = 'a'\n  OnShow = FormShow\n", 3, L"unknown handler 'FormShow' for OnShow"},
        {"  object pnl_main: TPanel\n    OnClick = imgMouseMove\n  end\n", 3,
         L"handler 'imgMouseMove' does not have the signature of OnClick"},
        {"  object pnl_main: TPanel\n    OnClick = 'btnClick'\n  end\n", 3, L"OnClick expects a name"},
        {"  ClientWidth = 'wide'\n", 2, L"ClientWidth expects a number"},
        {"  object pnl_main: TPanel\n    Align = alMiddle\n  end\n", 3, L"'alMiddle' is not a value of Align"},
        {"  Font.Style = [fsBold, fsHeavy]\n", 2, L"'fsHeavy' is not a member of Font.Style"},
        {"  Color = clTealish\n", 2, L"Color expects a colour"},
        {"  AlphaBlendValue = 256\n", 2, L"AlphaBlendValue expects 0 to 255"},
        {"  BiDiMode = bdRightToLeft\n", 2, L"'bdRightToLeft' is not a value of BiDiMode"},
        {"  FormStyle = fsStayOnTop\n", 2, L"'fsStayOnTop' is not a value of FormStyle"},
        {"  PixelsPerInch = 0\n", 2, L"PixelsPerInch expects a number from 24 to 960"},
        {"  object pnl_main: TPanel\n    object img: TImage\n      Picture.Data = resource 'NOPE'\n    end\n  end\n",
         4, L"resource 'NOPE' is not in the program"},
        {"  object pnl_main: TPanel\n    object img: TImage\n      Picture.Data = resource 'NOTAPICTURE'\n    end\n  end\n",
         4, L"resource 'NOTAPICTURE' is not a picture"},
        {"  object pnl_main: TPanel\n    object img: TImage\n      Picture.Data = 'TESTPICTURE'\n    end\n  end\n",
         4, L"Picture.Data expects resource 'NAME'"},
        {"  object tmr: TTimer\n    object pnl_main: TPanel\n    end\n  end\n", 3,
         L"'pnl_main' is a control and 'tmr' cannot hold controls"},
        {"  object tmr: TTimer\n    Left = 3\n  end\n", 3, L"unknown property 'Left' of TTimer"},
        {"  object inner: TForm\n  end\n", 2, L"cannot be placed inside a form"},
        {"  object wke: TFakeBrowser\n    OnTitleChanged = btnClick\n  end\n", 3,
         L"handler 'btnClick' does not have the signature of OnTitleChanged"},
        {"", 0, L"no component 'pnl_main' for the form's field"},
        {"  object pnl_main: TBitBtn\n  end\n", 0, L"component 'pnl_main' is not of its field's class"},
    };
    // Each body is wrapped in the same root object, and every case binds pnl_main. A resource
    // without that component therefore fails on the missing field, and one with the wrong class
    // fails on its type.
    for (const BadCase& c : cases) {
        SCOPED_TRACE(c.body);
        const std::string text = std::string("object frmTest: TfrmTest\n") + c.body + "end\n";
        try {
            // The form is built inside try, so a resource that loads without error reaches
            // ADD_FAILURE.
            TfrmTest f(text, 96, [](TfrmTest& form, TFormBindings<TfrmTest>& b) { b.Field(L"pnl_main", form.pnl_main); });
            ADD_FAILURE() << "accepted";
        } catch (const EFormResourceError& e) {
            std::wstring prefix = L"Form resource 'TFRMTEST'";
            if (c.line) prefix += L", line " + std::to_wstring(c.line);
            prefix += L": ";
            EXPECT_EQ(e.Message().substr(0, prefix.size()), prefix) << WideToUtf8(e.Message());
            // Only the problem text is checked as a substring, so extra detail after it does not
            // break the test.
            EXPECT_NE(e.Message().find(c.problem), std::wstring::npos) << WideToUtf8(e.Message());
        }
    }
}

TEST(FormLoader, TheRootKindMustMatchTheResourceName)
{
    try {
        TfrmTest f("// the wrong form\nobject frmOther: TfrmOther\nend\n", 96);
        ADD_FAILURE() << "accepted";
    } catch (const EFormResourceError& e) {
        EXPECT_EQ(e.Message(),
                  L"Form resource 'TFRMTEST', line 2: the form's kind 'TfrmOther' does not match the resource name");
    }
}

// A form read from the program's resources by name, as the program's forms are.
class TfrmRes : public TForm {
public:
    explicit TfrmRes(TComponent* AOwner, const wchar_t* resource = L"TFRMRES") : TForm(AOwner)
    {
        TFormBindings<TfrmRes> bind(*this);
        bind.Field(L"pnl_main", pnl_main).Field(L"img", img);
        // Here the form is read by name from the program's own resources, not from text.
        LoadForm(*this, resource, bind, {nullptr, 96});
    }
    TPanel* pnl_main = nullptr;
    TImage* img = nullptr;
};

TEST(FormLoader, ReadsFormResourcesOfTheProgram)
{
    TfrmRes f(nullptr);
    EXPECT_EQ(f.Caption(), L"ALT + Q \u663E\u793A/\u9690\u85CF");
    ASSERT_NE(f.img, nullptr);
    EXPECT_FALSE(f.img->Picture().Empty());
    // The panel's width of 300 comes from the compiled resource, read at 96 with no scaling.
    EXPECT_EQ(f.pnl_main->Width(), 300);

    try {
        // A name that is not among the resources fails before any reading, so the message names no
        // line.
        TfrmRes missing(nullptr, L"TFRMNONE");
        ADD_FAILURE() << "accepted";
    } catch (const EFormResourceError& e) {
        EXPECT_EQ(e.Message(), L"Form resource 'TFRMNONE': not found among the program's resources");
    }
}

TEST(FormLoader, AnExceptionOfTheCreationHandlerIsReportedAndTheFormStays)
{
    std::vector<std::wstring> reported;
    // The handler must be set on the current Application before construction, because FormCreate
    // runs inside the constructor. It is cleared afterwards so later tests are unaffected.
    Application->OnException = [&](TObject*, const std::exception& e) { reported.push_back(ExceptionMessage(e)); };
    TfrmTest f(kOverlay, 96, [](TfrmTest& form, TFormBindings<TfrmTest>& b) {
        BindAll(form, b);
        form.throwOnCreate = true;
    });
    Application->OnException = nullptr;
    EXPECT_EQ(reported, std::vector<std::wstring>{L"creation failed \u663E\u793A"});
    EXPECT_EQ(f.createCount, 1);
    // The handler's exception was reported rather than passed on, so the constructor completed and
    // the fields remain filled.
    EXPECT_NE(f.btnCLose, nullptr);
}

}  // namespace
