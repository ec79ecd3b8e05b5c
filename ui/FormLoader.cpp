/*
 * Builds a TForm from a parsed text form resource through a registry of component kinds, each with
 * a factory and named property setters. FormBuilder walks the node tree: it creates components
 * owned by the form, parents the controls, applies properties through the setters and a
 * TFormReader, then calls Loaded and realigns. TFormReader turns property values into typed
 * results and scales lengths from the resource's PixelsPerInch to the display's. LoadForm fetches
 * the RCDATA resource and LoadFormFromText parses, builds and checks the field bindings, then runs
 * the form's creation handler under a boundary guard.
 */
#include "ui/FormLoader.h"

#include "ui/Buttons.h"
#include "ui/ExtCtrls.h"
#include "ui/Forms.h"

#include <map>

namespace {

// Owns every registered kind; replacing one destroys the old object.
struct KindRegistry {
    std::vector<std::unique_ptr<TComponentKind>> kinds;
    bool builtInsRegistered = false;
};

KindRegistry& Registry()
{
    static KindRegistry registry;
    return registry;
}

void RegisterBuiltInKinds();

// Built-in kinds are registered on first use, so that a layer's own
// registration at start-up can replace one of them.
void EnsureBuiltIns()
{
    KindRegistry& registry = Registry();
    if (registry.builtInsRegistered) return;
    // The flag is set before registering because RegisterBuiltInKinds calls RegisterComponentKind,
    // which calls EnsureBuiltIns again; set afterwards, that would recurse without end.
    registry.builtInsRegistered = true;
    RegisterBuiltInKinds();
}

int& ScreenPPIOverride()
{
    // 0 means no override, so ScreenPixelsPerInch asks the screen.
    static int value = 0;
    return value;
}

// A container's children are laid out once, when the whole form is read, not
// after every property that moves one of them.
class AlignLock {
public:
    // DisableAlign and EnableAlign pair up even when building throws; a null control does nothing,
    // so components that are not containers pass through.
    explicit AlignLock(TWinControl* control) : FControl(control)
    {
        if (FControl) FControl->DisableAlign();
    }
    ~AlignLock()
    {
        if (FControl) FControl->EnableAlign();
    }
    AlignLock(const AlignLock&) = delete;
    AlignLock& operator=(const AlignLock&) = delete;

private:
    TWinControl* FControl;
};

class FormBuilder {
public:
    FormBuilder(TForm& form, TFormReader& reader) : FForm(form), FReader(reader) {}

    void Build(const FormNode& root)
    {
        const TComponentKind* formKind = FindComponentKind(L"TForm");
        // The form is pushed first into FLoading, so the reverse walk below reaches it last.
        FForm.SetLoading(true);
        FLoading.push_back(&FForm);
        {
            AlignLock lock(&FForm);
            // A rejected name becomes a resource error at the root's line.
            if (FForm.Name() != root.name) {
                try {
                    FForm.SetName(root.name);
                } catch (const EComponentError& e) {
                    throw EFormResourceError(FReader.ResourceName(), root.line, e.Message());
                }
            }
            ApplyProperties(FForm, root, *formKind);
            for (const FormNode& child : root.children) BuildChild(child, &FForm);
        }
        // Loaded, then the layout, in creation order, with the form last:
        // a control's layout may depend on what its children loaded.
        for (auto it = FLoading.rbegin(); it != FLoading.rend(); ++it) (*it)->Loaded();
        // Each container realigns before its children, once no lock is held.
        RealignTree(FForm);
    }

private:
    void BuildChild(const FormNode& node, TComponent* parent)
    {
        const TComponentKind* kind = FindComponentKind(node.kind);
        if (!kind) Fail(node.line, L"unknown component kind '" + node.kind + L"'");
        // Every component is owned by the form, whatever node it sits under; the tree only decides
        // the parent of controls.
        TComponent* component = kind->Create(&FForm);
        // A kind whose factory yields no component cannot appear below the root.
        if (!component) Fail(node.line, L"a " + node.kind + L" cannot be placed inside a form");
        component->SetLoading(true);
        // Pushed on creation, so FLoading holds the components in pre-order of the node tree.
        FLoading.push_back(component);
        try {
            component->SetName(node.name);
        } catch (const EComponentError& e) {
            Fail(node.line, e.Message());
        }
        // Controls get their parent before any property is set, so setters see the container;
        // other components, such as timers, get no parent.
        if (auto* control = dynamic_cast<TControl*>(component)) {
            auto* container = dynamic_cast<TWinControl*>(parent);
            if (!container)
                Fail(node.line, L"'" + node.name + L"' is a control and '" + parent->Name() +
                                    L"' cannot hold controls");
            control->SetParent(container);
        }
        auto* container = dynamic_cast<TWinControl*>(component);
        // The lock covers this node's properties and its whole subtree, and is released when
        // BuildChild returns.
        AlignLock lock(container);
        ApplyProperties(*component, node, *kind);
        for (const FormNode& child : node.children) BuildChild(child, component);
    }

    void ApplyProperties(TComponent& target, const FormNode& node, const TComponentKind& kind)
    {
        // Lets the reader look up sibling properties of this node, as ScaledExtent does for the
        // position.
        FReader.SetNode(node);
        std::vector<const FormProperty*> late;
        for (const FormProperty& property : node.properties) {
            const TComponentKind::Setter* set = kind.FindProperty(property.name);
            if (!set) Fail(property.line, L"unknown property '" + property.name + L"' of " + kind.Name());
            // Late properties are set after all the others, in their resource order; the form's
            // ClientWidth and ClientHeight are late.
            if (kind.IsLate(property.name))
                late.push_back(&property);
            else
                ApplyProperty(target, property, *set);
        }
        // The lookup cannot fail here, since the first loop already found each of these names.
        for (const FormProperty* property : late) ApplyProperty(target, *property, *kind.FindProperty(property->name));
    }

    void ApplyProperty(TComponent& target, const FormProperty& property, const TComponentKind::Setter& set)
    {
        try {
            set(target, property, FReader);
        } catch (const EResourceError&) {
            // Resource errors pass unchanged, keeping their own line and message; any other
            // std::exception is wrapped with this property's line and name.
            throw;
        } catch (const std::exception& e) {
            // A setter that refused the value: say where the value came from.
            Fail(property.line, property.name + L": " + ExceptionMessage(e));
        }
    }

    static void RealignTree(TWinControl& control)
    {
        control.Realign();
        for (int i = 0; i < control.ControlCount(); ++i)
            if (auto* child = dynamic_cast<TWinControl*>(control.Controls(i))) RealignTree(*child);
    }

    [[noreturn]] void Fail(int line, std::wstring_view problem) const
    {
        throw EFormResourceError(FReader.ResourceName(), line, problem);
    }

    TForm& FForm;
    TFormReader& FReader;
    std::vector<TComponent*> FLoading;
};

std::string_view RcData(HMODULE module, const wchar_t* name)
{
    HRSRC info = FindResourceW(module, name, RT_RCDATA);
    if (!info) return {};
    // The view points into the module's image and stays valid while the module is loaded; an
    // absent or empty resource gives an empty view.
    HGLOBAL data = LoadResource(module, info);  // module memory: nothing to free
    const void* bytes = data ? LockResource(data) : nullptr;
    if (!bytes) return {};
    return {static_cast<const char*>(bytes), SizeofResource(module, info)};
}

}  // namespace

// ---------------------------------------------------------------------------

const TFormBindingTable::HandlerBinding* TFormBindingTable::FindHandler(std::wstring_view Name) const
{
    // Returns the first binding whose name matches under FormNamesEqual, or null.
    for (const HandlerBinding& handler : FHandlers)
        if (FormNamesEqual(handler.name, Name)) return &handler;
    return nullptr;
}

void TComponentKind::AddProperty(std::wstring Name, Setter Set, bool Late)
{
    // Re-adding a name replaces its setter and lateness in place, keeping its position; pointers
    // from FindProperty stay valid only until a new name is pushed.
    for (Entry& entry : FProperties)
        if (FormNamesEqual(entry.name, Name)) {
            entry.set = std::move(Set);
            entry.late = Late;
            return;
        }
    FProperties.push_back({std::move(Name), std::move(Set), Late});
}

const TComponentKind::Setter* TComponentKind::FindProperty(std::wstring_view Name) const
{
    for (const Entry& entry : FProperties)
        if (FormNamesEqual(entry.name, Name)) return &entry.set;
    return nullptr;
}

bool TComponentKind::IsLate(std::wstring_view Name) const
{
    for (const Entry& entry : FProperties)
        if (FormNamesEqual(entry.name, Name)) return entry.late;
    return false;
}

std::vector<std::wstring> TComponentKind::PropertyNames() const
{
    std::vector<std::wstring> names;
    for (const Entry& entry : FProperties) names.push_back(entry.name);
    return names;
}

TComponentKind& RegisterComponentKind(std::wstring Name, TComponentKind::Factory Create)
{
    EnsureBuiltIns();
    KindRegistry& registry = Registry();
    // A registration replaces the earlier kind of that name: the last layer to speak wins.
    for (auto& kind : registry.kinds)
        if (FormNamesEqual(kind->Name(), Name)) {
            // The old kind object is destroyed, so pointers to it from FindComponentKind dangle
            // after the replacement.
            kind = std::make_unique<TComponentKind>(std::move(Name), std::move(Create));
            return *kind;
        }
    registry.kinds.push_back(std::make_unique<TComponentKind>(std::move(Name), std::move(Create)));
    return *registry.kinds.back();
}

const TComponentKind* FindComponentKind(std::wstring_view Name)
{
    // Lookups made before any registration still find the built-in kinds.
    EnsureBuiltIns();
    for (const auto& kind : Registry().kinds)
        if (FormNamesEqual(kind->Name(), Name)) return kind.get();
    return nullptr;
}

int ScreenPixelsPerInch()
{
    if (ScreenPPIOverride() > 0) return ScreenPPIOverride();
    HDC screen = GetDC(nullptr);
    // Falls back to 96 when there is no screen DC or the screen reports a non-positive value.
    const int ppi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    return ppi > 0 ? ppi : 96;
}

// A non-positive value clears the override.
void SetScreenPixelsPerInchForForms(int Value) { ScreenPPIOverride() = Value > 0 ? Value : 0; }

// ---------------------------------------------------------------------------

TFormReader::TFormReader(std::wstring ResourceName, const TFormBindingTable& Bindings, HMODULE Module,
                         int DesignPPI, int DisplayPPI)
    : FResourceName(std::move(ResourceName)),
      FBindings(Bindings),
      FModule(Module),
      FDesignPPI(DesignPPI),
      FDisplayPPI(DisplayPPI)
{
}

void TFormReader::Fail(const FormProperty& Property, std::wstring_view Problem) const
{
    throw EFormResourceError(FResourceName, Property.line, Problem);
}

std::int32_t TFormReader::Integer(const FormProperty& Property) const
{
    // Each typed accessor fails at the property's line when the value is of another kind, naming
    // the expected form.
    if (Property.value.kind != FormValueKind::Integer) Fail(Property, Property.name + L" expects a number");
    return Property.value.integer;
}

std::wstring TFormReader::String(const FormProperty& Property) const
{
    if (Property.value.kind != FormValueKind::String) Fail(Property, Property.name + L" expects a quoted string");
    return Property.value.text;
}

bool TFormReader::Boolean(const FormProperty& Property) const
{
    if (Property.value.kind != FormValueKind::Boolean) Fail(Property, Property.name + L" expects True or False");
    return Property.value.boolean;
}

std::wstring TFormReader::Identifier(const FormProperty& Property) const
{
    if (Property.value.kind != FormValueKind::Identifier) Fail(Property, Property.name + L" expects a name");
    return Property.value.text;
}

TColor TFormReader::Color(const FormProperty& Property) const
{
    // A number is the colour value itself; an identifier must be known to IdentToColor, otherwise
    // the property fails.
    if (Property.value.kind == FormValueKind::Integer) return Property.value.integer;
    TColor color = 0;
    if (Property.value.kind == FormValueKind::Identifier && IdentToColor(Property.value.text, color)) return color;
    Fail(Property, Property.name + L" expects a colour: a number or a name like clTeal");
}

BYTE TFormReader::Charset(const FormProperty& Property) const
{
    if (Property.value.kind == FormValueKind::Integer) {
        if (Property.value.integer < 0 || Property.value.integer > 255) Fail(Property, L"character set out of range");
        return static_cast<BYTE>(Property.value.integer);
    }
    // Any other value fails through Enum unless it is one of these names.
    return Enum<BYTE>(Property, {{L"ANSI_CHARSET", ANSI_CHARSET},
                                 {L"DEFAULT_CHARSET", DEFAULT_CHARSET},
                                 {L"SYMBOL_CHARSET", SYMBOL_CHARSET},
                                 {L"GB2312_CHARSET", GB2312_CHARSET},
                                 {L"CHINESEBIG5_CHARSET", CHINESEBIG5_CHARSET},
                                 {L"OEM_CHARSET", OEM_CHARSET}});
}

// Equal PPIs return the value unchanged, which is always the case when the resource has no
// PixelsPerInch.
int TFormReader::Scale(int DesignPixels) const
{
    // MulDiv rounds half away from zero: -13 at 120 is -10 at 96 and -16 at 144.
    return FDesignPPI == FDisplayPPI ? DesignPixels : MulDiv(DesignPixels, FDisplayPPI, FDesignPPI);
}

int TFormReader::ScaledExtent(const FormProperty& Property, const wchar_t* PositionProperty) const
{
    const int extent = Integer(Property);
    if (const FormProperty* position = FNode ? FNode->Find(PositionProperty) : nullptr) {
        const int start = Integer(*position);
        // Scaling both edges keeps neighbours adjacent. At 96 to 144, Left 1 and Width 1 give
        // Scale(2)-Scale(1)=3-2=1, putting the right edge at 3, where a neighbour at design Left 2
        // starts; Scale(1) alone would give 2 and overlap it.
        return Scale(start + extent) - Scale(start);
    }
    // Without that position property on this node, the extent is scaled on its own.
    return Scale(extent);
}

std::string_view TFormReader::ResourceData(const FormProperty& Property) const
{
    if (Property.value.kind != FormValueKind::Resource)
        Fail(Property, Property.name + L" expects resource 'NAME'");
    const std::string_view bytes = RcData(FModule, Property.value.text.c_str());
    // An empty resource is reported as absent, because RcData returns an empty view for both.
    if (bytes.empty()) Fail(Property, L"resource '" + Property.value.text + L"' is not in the program");
    return bytes;
}

// ---------------------------------------------------------------------------

void LoadFormFromText(TForm& Form, std::string_view Utf8Text, std::wstring_view ResourceName,
                      const TFormBindingTable& Bindings, const TFormLoadOptions& Options)
{
    const FormNode root = ParseFormResource(Utf8Text, ResourceName);
    // The root's kind must name the resource, compared with FormNamesEqual.
    if (!FormNamesEqual(root.kind, ResourceName))
        throw EFormResourceError(ResourceName, root.line,
                                 L"the form's kind '" + root.kind + L"' does not match the resource name");

    // A positive Options.PixelsPerInch replaces the screen's value.
    const int displayPPI = Options.PixelsPerInch > 0 ? Options.PixelsPerInch : ScreenPixelsPerInch();
    int designPPI = displayPPI;  // no PixelsPerInch: used as stored
    if (const FormProperty* ppi = root.Find(L"PixelsPerInch")) {
        // PixelsPerInch is read here, before the reader exists, because every scaled length
        // depends on it.
        if (ppi->value.kind != FormValueKind::Integer || ppi->value.integer < 24 || ppi->value.integer > 960)
            throw EFormResourceError(ResourceName, ppi->line, L"PixelsPerInch expects a number from 24 to 960");
        designPPI = ppi->value.integer;
    }

    // A null Options.Module means the executable.
    HMODULE module = Options.Module ? Options.Module : GetModuleHandleW(nullptr);
    TFormReader reader(std::wstring(ResourceName), Bindings, module, designPPI, displayPPI);
    FormBuilder(Form, reader).Build(root);

    for (const TFormBindingTable::FieldBinding& field : Bindings.Fields()) {
        if (!field.assigned()) {
            const TComponent* component = Form.FindComponent(field.name);
            throw EFormResourceError(ResourceName, 0,
                                     component ? L"component '" + field.name + L"' is not of its field's class"
                                               : L"no component '" + field.name + L"' for the form's field");
        }
    }

    // The form is complete: its creation handler may use every component. An
    // exception from the handler is reported like any other handler's and the
    // form stays, as built.
    GuardBoundary([&] { Form.DoCreate(); });
}

void LoadForm(TForm& Form, std::wstring_view ResourceName, const TFormBindingTable& Bindings,
              const TFormLoadOptions& Options)
{
    HMODULE module = Options.Module ? Options.Module : GetModuleHandleW(nullptr);
    const std::wstring name(ResourceName);
    const std::string_view text = RcData(module, name.c_str());
    // Covers both an absent resource and an empty one.
    if (text.empty()) throw EFormResourceError(ResourceName, 0, L"not found among the program's resources");
    LoadFormFromText(Form, text, ResourceName, Bindings, Options);
}

// ---------------------------------------------------------------------------
// The built-in kinds: what the program's forms carry.

namespace {

template <class C>
void AddAllControlGroups(TKindBuilder<C>& kind)
{
    // The three property groups every control kind here shares.
    AddControlProperties(kind);
    AddWinControlProperties(kind);
    AddMouseEventProperties(kind);
}

void RegisterForm()
{
    // The form is built by its own class, never by the reader: no factory.
    TKindBuilder<TForm> form(RegisterComponentKind(L"TForm", nullptr));
    AddAllControlGroups(form);
    AddCaptionColorFontProperties(form);
    // Where a form opens is a screen position, not part of its layout: not scaled.
    form.Property(L"Left", [](TForm& f, const FormProperty& p, TFormReader& r) { f.SetLeft(r.Integer(p)); })
        .Property(L"Top", [](TForm& f, const FormProperty& p, TFormReader& r) { f.SetTop(r.Integer(p)); })
        // The client size is what the resource keeps; the outer size follows
        // from it once the border is known.
        .Property(
            L"ClientWidth", [](TForm& f, const FormProperty& p, TFormReader& r) { f.SetClientWidth(r.Scaled(p)); }, true)
        .Property(
            L"ClientHeight", [](TForm& f, const FormProperty& p, TFormReader& r) { f.SetClientHeight(r.Scaled(p)); },
            true)
        .Property(L"Position",
                  [](TForm& f, const FormProperty& p, TFormReader& r) {
                      // A name outside this table fails at the property's line.
                      f.SetPosition(r.Enum<TPosition>(p, {{L"poDesigned", poDesigned},
                                                          {L"poDefault", poDefault},
                                                          {L"poDefaultPosOnly", poDefaultPosOnly},
                                                          {L"poDefaultSizeOnly", poDefaultSizeOnly},
                                                          {L"poScreenCenter", poScreenCenter},
                                                          {L"poDesktopCenter", poDesktopCenter},
                                                          {L"poMainFormCenter", poMainFormCenter},
                                                          {L"poOwnerFormCenter", poOwnerFormCenter}}));
                  })
        .Property(L"BorderStyle",
                  [](TForm& f, const FormProperty& p, TFormReader& r) {
                      f.SetBorderStyle(r.Enum<TFormBorderStyle>(p, {{L"bsNone", bsNone},
                                                                    {L"bsSingle", bsSingle},
                                                                    {L"bsSizeable", bsSizeable},
                                                                    {L"bsDialog", bsDialog},
                                                                    {L"bsToolWindow", bsToolWindow},
                                                                    {L"bsSizeToolWin", bsSizeToolWin}}));
                  })
        .Property(L"AlphaBlend", [](TForm& f, const FormProperty& p, TFormReader& r) { f.SetAlphaBlend(r.Boolean(p)); })
        .Property(L"AlphaBlendValue",
                  [](TForm& f, const FormProperty& p, TFormReader& r) {
                      const int v = r.Integer(p);
                      // Checked here because the setter takes a BYTE, and a wider number would
                      // wrap.
                      if (v < 0 || v > 255) r.Fail(p, L"AlphaBlendValue expects 0 to 255");
                      f.SetAlphaBlendValue(static_cast<BYTE>(v));
                  })
        .Property(L"TransparentColor",
                  [](TForm& f, const FormProperty& p, TFormReader& r) { f.SetTransparentColor(r.Boolean(p)); })
        .Property(L"TransparentColorValue",
                  [](TForm& f, const FormProperty& p, TFormReader& r) { f.SetTransparentColorValue(r.Color(p)); })
        .Property(L"KeyPreview", [](TForm& f, const FormProperty& p, TFormReader& r) { f.SetKeyPreview(r.Boolean(p)); })
        // Topmost windows are made by code; a resource may only confirm the normal style.
        .Property(L"FormStyle", [](TForm&, const FormProperty& p,
                                   TFormReader& r) { r.Enum<int>(p, {{L"fsNormal", 0}}); })
        // Read before anything else, by the loader itself: the scale of every length.
        .Accepted(L"PixelsPerInch", FormValueKind::Integer)
        // The design text height: a note for the reader of the resource.
        .Accepted(L"TextHeight", FormValueKind::Integer)
        .EventProperty(L"OnCreate", &TForm::OnCreate)
        .EventProperty(L"OnShow", &TForm::OnShow)
        .EventProperty(L"OnHide", &TForm::OnHide)
        .EventProperty(L"OnActivate", &TForm::OnActivate)
        .EventProperty(L"OnDeactivate", &TForm::OnDeactivate)
        .EventProperty(L"OnClose", &TForm::OnClose)
        .EventProperty(L"OnCloseQuery", &TForm::OnCloseQuery);
}

TBevelCut ReadBevel(const FormProperty& p, TFormReader& r)
{
    // Shared by BevelOuter and BevelInner.
    return r.Enum<TBevelCut>(p, {{L"bvNone", bvNone}, {L"bvLowered", bvLowered}, {L"bvRaised", bvRaised}, {L"bvSpace", bvSpace}});
}

void RegisterPanel()
{
    auto panel = RegisterComponentClass<TPanel>(L"TPanel");
    AddAllControlGroups(panel);
    AddCaptionColorFontProperties(panel);
    panel.Property(L"BevelOuter", [](TPanel& c, const FormProperty& p, TFormReader& r) { c.SetBevelOuter(ReadBevel(p, r)); })
        .Property(L"BevelInner", [](TPanel& c, const FormProperty& p, TFormReader& r) { c.SetBevelInner(ReadBevel(p, r)); })
        .Property(L"BevelWidth", [](TPanel& c, const FormProperty& p, TFormReader& r) { c.SetBevelWidth(r.Integer(p)); })
        .Property(L"BorderWidth", [](TPanel& c, const FormProperty& p, TFormReader& r) { c.SetBorderWidth(r.Integer(p)); })
        .Property(L"Alignment",
                  [](TPanel& c, const FormProperty& p, TFormReader& r) {
                      c.SetAlignment(r.Enum<TAlignment>(
                          p, {{L"taLeftJustify", taLeftJustify}, {L"taRightJustify", taRightJustify}, {L"taCenter", taCenter}}));
                  })
        .Property(L"ShowCaption", [](TPanel& c, const FormProperty& p, TFormReader& r) { c.SetShowCaption(r.Boolean(p)); })
        .Property(L"ParentBackground",
                  [](TPanel& c, const FormProperty& p, TFormReader& r) { c.SetParentBackground(r.Boolean(p)); })
        .Property(L"Locked", [](TPanel& c, const FormProperty& p, TFormReader& r) { c.SetLocked(r.Boolean(p)); });
}

void RegisterBitBtn()
{
    auto button = RegisterComponentClass<TBitBtn>(L"TBitBtn");
    AddAllControlGroups(button);
    AddCaptionColorFontProperties(button);
}

void RegisterImage()
{
    auto image = RegisterComponentClass<TImage>(L"TImage");
    AddAllControlGroups(image);
    image.Property(L"Stretch", [](TImage& c, const FormProperty& p, TFormReader& r) { c.SetStretch(r.Boolean(p)); })
        .Property(L"Proportional",
                  [](TImage& c, const FormProperty& p, TFormReader& r) { c.SetProportional(r.Boolean(p)); })
        .Property(L"Center", [](TImage& c, const FormProperty& p, TFormReader& r) { c.SetCenter(r.Boolean(p)); })
        .Property(L"Transparent",
                  [](TImage& c, const FormProperty& p, TFormReader& r) { c.SetTransparent(r.Boolean(p)); })
        .Property(L"Picture.Data", [](TImage& c, const FormProperty& p, TFormReader& r) {
            const std::string_view bytes = r.ResourceData(p);
            // Bytes that LoadFromBytes rejects are reported with the resource's name.
            if (!c.Picture().LoadFromBytes(bytes.data(), bytes.size()))
                r.Fail(p, L"resource '" + p.value.text + L"' is not a picture");
        });
}

void RegisterTimer()
{
    auto timer = RegisterComponentClass<TTimer>(L"TTimer");
    timer.Property(L"Enabled", [](TTimer& t, const FormProperty& p, TFormReader& r) { t.SetEnabled(r.Boolean(p)); })
        .Property(L"Interval",
                  [](TTimer& t, const FormProperty& p, TFormReader& r) {
                      const int v = r.Integer(p);
                      // 0 is accepted and leaves the timer stopped, since UpdateTimer runs it only
                      // with a nonzero interval.
                      if (v < 0) r.Fail(p, L"Interval expects a number of milliseconds");
                      t.SetInterval(static_cast<UINT>(v));
                  })
        .Property(L"Tag", [](TTimer& t, const FormProperty& p, TFormReader& r) { t.SetTag(r.Integer(p)); })
        .Property(L"OnTimer", [](TTimer& t, const FormProperty& p, TFormReader& r) {
            t.SetOnTimer(r.Handler<TNotifyEvent>(p));
        });
}

// The built-ins are registered before any caller's kind is, so a later RegisterComponentKind with
// one of these names replaces it.
void RegisterBuiltInKinds()
{
    RegisterForm();
    RegisterPanel();
    RegisterBitBtn();
    RegisterImage();
    RegisterTimer();
}

}  // namespace
