/*
 * Registers the browser control as a form-resource component class named TWkeWebbrowser, so that a
 * loaded form can create it and set its properties. The kind takes the shared control,
 * windowed-control and mouse-event properties. It names ParentBackground only as an accepted
 * boolean, with no setter attached here. It maps UserAgent, DefaultUrl and each event name onto
 * the control's matching setter, and EventSetter turns a setter pointer into the handler that
 * every event entry uses.
 */
#include "browser/WkeBrowserKind.h"

#include "browser/WkeBrowser.h"
#include "ui/FormLoader.h"

namespace {

// A resource names a handler of the form; the control takes it through its setter.
template <class Event>
auto EventSetter(void (TWkeWebbrowser::*Set)(Event)) {
    // Event is deduced from the setter's parameter, so reader.Handler is asked for exactly that
    // function type; for SetOnPaste it is TNotifyEvent.
    return [Set](TWkeWebbrowser& control, const FormProperty& property, TFormReader& reader) {
        (control.*Set)(reader.Handler<Event>(property));
    };
}

}  // namespace

void RegisterWkeBrowserKind() {
    // RegisterComponentClass is given the control type and the name that resources use for it, and
    // the returned kind collects every property below.
    auto kind = RegisterComponentClass<TWkeWebbrowser>(L"TWkeWebbrowser");
    AddControlProperties(kind);
    AddWinControlProperties(kind);
    AddMouseEventProperties(kind);
    kind.Accepted(L"ParentBackground", FormValueKind::Boolean)
        .Property(L"UserAgent", [](TWkeWebbrowser& c, const FormProperty& p, TFormReader& r) { c.SetUserAgent(r.String(p)); })
        .Property(L"DefaultUrl", [](TWkeWebbrowser& c, const FormProperty& p, TFormReader& r) { c.SetDefaultUrl(r.String(p)); })
        .Property(L"OnDocumentReady", EventSetter(&TWkeWebbrowser::SetOnDocumentReady))
        .Property(L"OnLoadingFinish", EventSetter(&TWkeWebbrowser::SetOnLoadingFinish))
        .Property(L"OnNavigation", EventSetter(&TWkeWebbrowser::SetOnNavigation))
        .Property(L"OnWindowClosing", EventSetter(&TWkeWebbrowser::SetOnWindowClosing))
        .Property(L"OnCreateView", EventSetter(&TWkeWebbrowser::SetOnCreateView))
        .Property(L"OnWindowDestroy", EventSetter(&TWkeWebbrowser::SetOnWindowDestroy))
        .Property(L"OnPaintUpdated", EventSetter(&TWkeWebbrowser::SetOnPaintUpdated))
        .Property(L"OnPromptBox", EventSetter(&TWkeWebbrowser::SetOnPromptBox))
        .Property(L"OnTitleChanged", EventSetter(&TWkeWebbrowser::SetOnTitleChanged))
        .Property(L"OnAlertBox", EventSetter(&TWkeWebbrowser::SetOnAlertBox))
        .Property(L"OnConfirmBox", EventSetter(&TWkeWebbrowser::SetOnConfirmBox))
        .Property(L"OnURLChanged", EventSetter(&TWkeWebbrowser::SetOnURLChanged))
        .Property(L"OnConsoleMessage", EventSetter(&TWkeWebbrowser::SetOnConsoleMessage))
        .Property(L"OnDownload", EventSetter(&TWkeWebbrowser::SetOnDownload))
        .Property(L"OnPaste", EventSetter(&TWkeWebbrowser::SetOnPaste))
        .Property(L"AfterCreateView", EventSetter(&TWkeWebbrowser::SetAfterCreateView));
}
