// Builds a form from its form resource: creates the components by kind,
// assigns them to the form's fields, sets their properties and binds their
// events to the form's handlers, all by the names the resource gives.
//
// A form class names its fields and handlers once, in its constructor, and
// loads its resource:
//
//   TfrmMain::TfrmMain(TComponent* AOwner) : TForm(AOwner) {
//       TFormBindings<TfrmMain> bind(*this);
//       bind.Field(L"pnl_main", pnl_main)
//           .Handler(L"FormCreate", &TfrmMain::FormCreate);
//       LoadForm(*this, L"TFRMMAIN", bind);
//   }
//
// Everything a resource names must exist: an unknown kind, property, handler
// or a field without its component raises EFormResourceError with the
// resource name and the line.
#pragma once

#include <windows.h>

#include <any>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "ui/Classes.h"
#include "ui/Controls.h"
#include "ui/FormResource.h"
#include "ui/Graphics.h"

class TForm;
class TFormReader;

// What a form offers to its resource: fields for components, handlers for events.
class TFormBindingTable {
public:
    struct FieldBinding {
        std::wstring name;
        std::function<bool()> assigned;  // the field holds a component of its type
    };
    struct HandlerBinding {
        std::wstring name;
        std::any event;  // an event value (std::function) bound to the form
    };

    const std::vector<FieldBinding>& Fields() const { return FFields; }
    const HandlerBinding* FindHandler(std::wstring_view Name) const;

protected:
    std::vector<FieldBinding> FFields;
    std::vector<HandlerBinding> FHandlers;
};

template <class F>
class TFormBindings : public TFormBindingTable {
public:
    explicit TFormBindings(F& Form) : FForm(Form) {}

    // The field receives the component of this name once it is created (and
    // is cleared when it goes: the owner keeps the reference up to date).
    template <class C>
    TFormBindings& Field(const wchar_t* Name, C*& Slot)
    {
        static_assert(std::is_base_of_v<TComponent, C>, "a field holds a component");
        FForm.DeclareField(Name, Slot);
        C** slot = &Slot;
        FFields.push_back({Name, [slot] { return *slot != nullptr; }});
        return *this;
    }

    // A method of the form that the resource may bind to an event of the same signature.
    template <class R, class... Args>
    TFormBindings& Handler(const wchar_t* Name, R (F::*Method)(Args...))
    {
        F* form = &FForm;
        FHandlers.push_back({Name, std::function<void(Args...)>([form, Method](Args... args) {
                                 (form->*Method)(std::forward<Args>(args)...);
                             })});
        return *this;
    }

private:
    F& FForm;
};

// One kind of component that a resource may name ("TPanel"): how to make one
// and which properties it takes.
class TComponentKind {
public:
    using Factory = std::function<TComponent*(TComponent* Owner)>;
    using Setter = std::function<void(TComponent& Target, const FormProperty& Property, TFormReader& Reader)>;

    TComponentKind(std::wstring Name, Factory Create) : FName(std::move(Name)), FCreate(std::move(Create)) {}

    const std::wstring& Name() const { return FName; }
    // A new component owned by `Owner`; null for a kind that only describes
    // properties (the form itself).
    TComponent* Create(TComponent* Owner) const { return FCreate ? FCreate(Owner) : nullptr; }

    // Adds or replaces a property. A late property is set after the object's
    // other properties, whatever its place in the resource (a form's client
    // size depends on its border).
    void AddProperty(std::wstring Name, Setter Set, bool Late = false);
    const Setter* FindProperty(std::wstring_view Name) const;
    bool IsLate(std::wstring_view Name) const;
    std::vector<std::wstring> PropertyNames() const;

private:
    struct Entry {
        std::wstring name;
        Setter set;
        bool late;
    };
    std::wstring FName;
    Factory FCreate;
    std::vector<Entry> FProperties;
};

// The typed side of registration, for a kind whose components are of class C.
template <class C>
class TKindBuilder {
public:
    explicit TKindBuilder(TComponentKind& Kind) : FKind(Kind) {}

    TComponentKind& Kind() const { return FKind; }

    TKindBuilder& Property(std::wstring Name, std::function<void(C&, const FormProperty&, TFormReader&)> Set,
                           bool Late = false)
    {
        FKind.AddProperty(
            std::move(Name),
            [Set = std::move(Set)](TComponent& target, const FormProperty& p, TFormReader& reader) {
                Set(static_cast<C&>(target), p, reader);
            },
            Late);
        return *this;
    }

    // An event property: the resource names a handler of the form, whose
    // signature must be the event's.
    template <class Owner, class Event>
    TKindBuilder& EventProperty(std::wstring Name, Event Owner::*Member);

    // Properties accepted for the resource's sake that change nothing here,
    // each with the kind of value it must have.
    TKindBuilder& Accepted(std::wstring Name, FormValueKind ValueKind);

private:
    TComponentKind& FKind;
};

// The kinds a resource may name. The built-in kinds (TForm, TPanel, TBitBtn,
// TImage, TTimer) are always there; other layers add theirs at start-up.
TComponentKind& RegisterComponentKind(std::wstring Name, TComponentKind::Factory Create);
const TComponentKind* FindComponentKind(std::wstring_view Name);

template <class C>
TKindBuilder<C> RegisterComponentClass(std::wstring Name)
{
    return TKindBuilder<C>(RegisterComponentKind(std::move(Name), [](TComponent* owner) -> TComponent* {
        return new C(owner);  // the owner holds and frees it
    }));
}

// Property groups shared by kinds, for layers that register controls of their
// own: bounds, alignment, margins, visibility, tag (any control); tab order and
// tab stop (windowed controls); caption, colour and font.
template <class C> void AddControlProperties(TKindBuilder<C>& Kind);
template <class C> void AddWinControlProperties(TKindBuilder<C>& Kind);
template <class C> void AddCaptionColorFontProperties(TKindBuilder<C>& Kind);
template <class C> void AddMouseEventProperties(TKindBuilder<C>& Kind);
template <class C> void AddFontProperties(TKindBuilder<C>& Kind, TFont& (*FontOf)(C&));

// How a load runs; the defaults are those of the running program.
struct TFormLoadOptions {
    HMODULE Module = nullptr;  // where form and picture resources are read; null: the program
    int PixelsPerInch = 0;     // the display's; 0: asked from the screen
};

// The pixels per inch that forms are scaled to when the options name none.
int ScreenPixelsPerInch();
// Replaces the screen's value for later loads (0 restores it): tests and tools.
void SetScreenPixelsPerInchForForms(int Value);

// Reads the resource of type RT_RCDATA named `ResourceName` and builds `Form`
// from it. The root object's kind must be the resource name (TfrmMain for
// "TFRMMAIN"). The form's OnCreate is raised once the whole form is built.
void LoadForm(TForm& Form, std::wstring_view ResourceName, const TFormBindingTable& Bindings,
              const TFormLoadOptions& Options = {});
// The same from a resource text in hand.
void LoadFormFromText(TForm& Form, std::string_view Utf8Text, std::wstring_view ResourceName,
                      const TFormBindingTable& Bindings, const TFormLoadOptions& Options = {});

// What a property setter reads values through: each conversion fails with
// the resource name and the property's line.
class TFormReader {
public:
    TFormReader(std::wstring ResourceName, const TFormBindingTable& Bindings, HMODULE Module, int DesignPPI,
                int DisplayPPI);

    const std::wstring& ResourceName() const { return FResourceName; }
    HMODULE Module() const { return FModule; }
    // The object whose properties are being set.
    const FormNode& Node() const { return *FNode; }
    void SetNode(const FormNode& Node) { FNode = &Node; }

    [[noreturn]] void Fail(const FormProperty& Property, std::wstring_view Problem) const;

    std::int32_t Integer(const FormProperty& Property) const;
    std::wstring String(const FormProperty& Property) const;
    bool Boolean(const FormProperty& Property) const;
    std::wstring Identifier(const FormProperty& Property) const;
    // A number or a colour name (clTeal, clBtnFace).
    TColor Color(const FormProperty& Property) const;
    // A font character set: a number or a name (ANSI_CHARSET, DEFAULT_CHARSET).
    BYTE Charset(const FormProperty& Property) const;

    template <class E>
    E Enum(const FormProperty& Property, std::initializer_list<std::pair<const wchar_t*, E>> Names) const
    {
        const std::wstring ident = Identifier(Property);
        for (const auto& [name, value] : Names)
            if (FormNamesEqual(ident, name)) return value;
        Fail(Property, L"'" + ident + L"' is not a value of " + Property.name + L" (" + ListNames(Names) + L")");
    }

    template <class E>
    TSet<E> Set(const FormProperty& Property, std::initializer_list<std::pair<const wchar_t*, E>> Names) const
    {
        if (Property.value.kind != FormValueKind::Set) Fail(Property, L"expected a set like [a, b]");
        TSet<E> result;
        for (const std::wstring& item : Property.value.items) {
            bool found = false;
            for (const auto& [name, value] : Names)
                if (FormNamesEqual(item, name)) {
                    result.Include(value);
                    found = true;
                }
            if (!found)
                Fail(Property, L"'" + item + L"' is not a member of " + Property.name + L" (" + ListNames(Names) + L")");
        }
        return result;
    }

    // A length in design pixels, scaled to the display (font heights, margins).
    int Scaled(const FormProperty& Property) const { return Scale(Integer(Property)); }
    int Scale(int DesignPixels) const;
    // Left/Top/Width/Height: the edges of a control are scaled, not its size, so
    // that controls that touch at design time still touch.
    int ScaledPosition(const FormProperty& Property) const { return Scaled(Property); }
    int ScaledExtent(const FormProperty& Property, const wchar_t* PositionProperty) const;

    // The bytes of the resource a `resource 'NAME'` value names (type RT_RCDATA).
    std::string_view ResourceData(const FormProperty& Property) const;

    // The form's handler that the property names, as an event value.
    template <class Event>
    Event Handler(const FormProperty& Property) const
    {
        const std::wstring name = Identifier(Property);
        const TFormBindingTable::HandlerBinding* handler = FBindings.FindHandler(name);
        if (!handler) Fail(Property, L"unknown handler '" + name + L"' for " + Property.name);
        if (const Event* event = std::any_cast<Event>(&handler->event)) return *event;
        Fail(Property, L"handler '" + name + L"' does not have the signature of " + Property.name);
    }

private:
    template <class E>
    static std::wstring ListNames(std::initializer_list<std::pair<const wchar_t*, E>> Names)
    {
        std::wstring list;
        for (const auto& entry : Names) {
            if (!list.empty()) list += L", ";
            list += entry.first;
        }
        return list;
    }

    std::wstring FResourceName;
    const TFormBindingTable& FBindings;
    HMODULE FModule;
    int FDesignPPI;
    int FDisplayPPI;
    const FormNode* FNode = nullptr;
};

// ---------------------------------------------------------------------------

template <class C>
template <class Owner, class Event>
TKindBuilder<C>& TKindBuilder<C>::EventProperty(std::wstring Name, Event Owner::*Member)
{
    static_assert(std::is_base_of_v<Owner, C>, "the event is a member of the kind's class");
    return Property(std::move(Name), [Member](C& target, const FormProperty& p, TFormReader& reader) {
        static_cast<Owner&>(target).*Member = reader.Handler<Event>(p);
    });
}

template <class C>
TKindBuilder<C>& TKindBuilder<C>::Accepted(std::wstring Name, FormValueKind ValueKind)
{
    return Property(std::move(Name), [ValueKind](C&, const FormProperty& p, TFormReader& reader) {
        if (p.value.kind != ValueKind) reader.Fail(p, L"unexpected kind of value for " + p.name);
    });
}

template <class C>
void AddControlProperties(TKindBuilder<C>& Kind)
{
    static_assert(std::is_base_of_v<TControl, C>, "a control kind");
    Kind.Property(L"Left", [](C& c, const FormProperty& p, TFormReader& r) { c.SetLeft(r.ScaledPosition(p)); })
        .Property(L"Top", [](C& c, const FormProperty& p, TFormReader& r) { c.SetTop(r.ScaledPosition(p)); })
        .Property(L"Width", [](C& c, const FormProperty& p, TFormReader& r) { c.SetWidth(r.ScaledExtent(p, L"Left")); })
        .Property(L"Height",
                  [](C& c, const FormProperty& p, TFormReader& r) { c.SetHeight(r.ScaledExtent(p, L"Top")); })
        .Property(L"Align",
                  [](C& c, const FormProperty& p, TFormReader& r) {
                      c.SetAlign(r.Enum<TAlign>(p, {{L"alNone", alNone},
                                                    {L"alTop", alTop},
                                                    {L"alBottom", alBottom},
                                                    {L"alLeft", alLeft},
                                                    {L"alRight", alRight},
                                                    {L"alClient", alClient}}));
                  })
        .Property(L"AlignWithMargins",
                  [](C& c, const FormProperty& p, TFormReader& r) { c.SetAlignWithMargins(r.Boolean(p)); })
        .Property(L"Visible", [](C& c, const FormProperty& p, TFormReader& r) { c.SetVisible(r.Boolean(p)); })
        .Property(L"Enabled", [](C& c, const FormProperty& p, TFormReader& r) { c.SetEnabled(r.Boolean(p)); })
        .Property(L"Tag", [](C& c, const FormProperty& p, TFormReader& r) { c.SetTag(r.Integer(p)); })
        // Right-to-left reading is not supported: the resource may only confirm left to right.
        .Property(L"BiDiMode",
                  [](C&, const FormProperty& p, TFormReader& r) {
                      r.Enum<int>(p, {{L"bdLeftToRight", 0}});
                  })
        .Accepted(L"ParentBiDiMode", FormValueKind::Boolean);
    for (const auto& [name, side] : {std::pair{L"Margins.Left", &TMargins::Left}, std::pair{L"Margins.Top", &TMargins::Top},
                                     std::pair{L"Margins.Right", &TMargins::Right},
                                     std::pair{L"Margins.Bottom", &TMargins::Bottom}}) {
        Kind.Property(name, [side](C& c, const FormProperty& p, TFormReader& r) {
            TMargins m = c.Margins();
            m.*side = r.Scaled(p);
            c.SetMargins(m);
        });
    }
}

template <class C>
void AddWinControlProperties(TKindBuilder<C>& Kind)
{
    static_assert(std::is_base_of_v<TWinControl, C>, "a windowed control kind");
    Kind.Property(L"TabOrder", [](C& c, const FormProperty& p, TFormReader& r) { c.SetTabOrder(r.Integer(p)); })
        .Property(L"TabStop", [](C& c, const FormProperty& p, TFormReader& r) { c.SetTabStop(r.Boolean(p)); })
        .Property(L"ParentBackground",
                  [](C& c, const FormProperty& p, TFormReader& r) {
                      TControlStyle style = c.ControlStyle();
                      if (r.Boolean(p))
                          style.Include(csParentBackground);
                      else
                          style.Exclude(csParentBackground);
                      c.SetControlStyle(style);
                  })
        // The layer draws flat controls only: the 3-D look switches have nothing to change.
        .Accepted(L"Ctl3D", FormValueKind::Boolean)
        .Accepted(L"ParentCtl3D", FormValueKind::Boolean);
}

template <class C>
void AddFontProperties(TKindBuilder<C>& Kind, TFont& (*FontOf)(C&))
{
    Kind.Property(L"Font.Name", [FontOf](C& c, const FormProperty& p, TFormReader& r) { FontOf(c).SetName(r.String(p)); })
        .Property(L"Font.Height",
                  [FontOf](C& c, const FormProperty& p, TFormReader& r) { FontOf(c).SetHeight(r.Scaled(p)); })
        .Property(L"Font.Color", [FontOf](C& c, const FormProperty& p, TFormReader& r) { FontOf(c).SetColor(r.Color(p)); })
        .Property(L"Font.Charset",
                  [FontOf](C& c, const FormProperty& p, TFormReader& r) { FontOf(c).SetCharset(r.Charset(p)); })
        .Property(L"Font.Style", [FontOf](C& c, const FormProperty& p, TFormReader& r) {
            FontOf(c).SetStyle(r.Set<TFontStyle>(
                p, {{L"fsBold", fsBold}, {L"fsItalic", fsItalic}, {L"fsUnderline", fsUnderline}, {L"fsStrikeOut", fsStrikeOut}}));
        });
}

template <class C>
void AddCaptionColorFontProperties(TKindBuilder<C>& Kind)
{
    static_assert(std::is_base_of_v<TControl, C>, "a control kind");
    Kind.Property(L"Caption", [](C& c, const FormProperty& p, TFormReader& r) { c.SetCaption(r.String(p)); })
        .Property(L"Color", [](C& c, const FormProperty& p, TFormReader& r) { c.SetColor(r.Color(p)); })
        .Property(L"ParentFont", [](C& c, const FormProperty& p, TFormReader& r) { c.SetParentFont(r.Boolean(p)); });
    AddFontProperties<C>(Kind, [](C& c) -> TFont& { return c.Font(); });
}

template <class C>
void AddMouseEventProperties(TKindBuilder<C>& Kind)
{
    static_assert(std::is_base_of_v<TControl, C>, "a control kind");
    Kind.EventProperty(L"OnClick", &TControl::OnClick)
        .EventProperty(L"OnDblClick", &TControl::OnDblClick)
        .EventProperty(L"OnMouseDown", &TControl::OnMouseDown)
        .EventProperty(L"OnMouseUp", &TControl::OnMouseUp)
        .EventProperty(L"OnMouseMove", &TControl::OnMouseMove)
        .EventProperty(L"OnMouseEnter", &TControl::OnMouseEnter)
        .EventProperty(L"OnMouseLeave", &TControl::OnMouseLeave)
        .EventProperty(L"OnResize", &TControl::OnResize);
}
