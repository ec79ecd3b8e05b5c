// A script client that records what the realm asks of its view, and answers
// dialogs from a script of answers.
#pragma once

#include "engine/script/ScriptClient.h"
#include "engine/script/ScriptEntries.h"
#include "engine/script/ScriptRealm.h"

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace pellium::script::testing {

class RecordingClient : public ScriptClient {
public:
    std::vector<std::wstring> calls;  // "alert:text", "title:text", "navigate:0:url", ...
    std::vector<std::wstring> console;  // "level:message"
    std::map<std::uint32_t, std::uint32_t> timers;  // armed id -> delay
    bool confirmAnswer = true;
    bool promptAccepts = true;
    std::wstring promptAnswer = L"typed";
    int contentChanges = 0;

    void OnConsoleMessage(wkeMessageLevel level, const std::wstring& message, const std::wstring&, int) override {
        console.push_back(std::to_wstring(level) + L":" + message);
    }
    void OnAlert(const std::wstring& message) override { calls.push_back(L"alert:" + message); }
    bool OnConfirm(const std::wstring& message) override {
        calls.push_back(L"confirm:" + message);
        return confirmAnswer;
    }
    bool OnPrompt(const std::wstring& message, const std::wstring& defaultAnswer, std::wstring& answer) override {
        calls.push_back(L"prompt:" + message + L":" + defaultAnswer);
        answer = promptAnswer;
        return promptAccepts;
    }
    void OnTitleChanged(const std::wstring& title) override { calls.push_back(L"title:" + title); }
    void OnNavigate(const std::wstring& url, wkeNavigationType type) override {
        calls.push_back(L"navigate:" + std::to_wstring(type) + L":" + url);
    }
    void SetTimer(std::uint32_t id, std::uint32_t delayMs) override { timers[id] = delayMs; }
    void KillTimer(std::uint32_t id) override { timers.erase(id); }
    void OnContentChanged() override { ++contentChanges; }
    WkeViewHandle View() override { return reinterpret_cast<WkeViewHandle>(this); }

    // Fires every armed timer once, in id order, as the view's timer messages would.
    void FireDueTimers(ScriptRealm& realm) {
        std::vector<std::uint32_t> due;
        for (const auto& [id, delay] : timers) due.push_back(id);
        for (std::uint32_t id : due) {
            timers.erase(id);
            realm.FireTimer(id);
        }
    }
};

// A value as "type:text" through the program's own entries: enough to compare in a table.
inline std::wstring Show(JScriptHandle es, jsValue v) {
    static const wchar_t* const kTypes[] = {L"number", L"string", L"boolean", L"object", L"function", L"undefined"};
    const wkeJSType type = ScriptEngine::wkeJSTypeOf(v);
    std::wstring out = type <= JSTYPE_UNDEFINED ? kTypes[type] : L"?";
    if (ScriptEngine::wkeJSIsNull(v)) return L"null";
    if (type == JSTYPE_UNDEFINED) return out;
    return out + L":" + ScriptEngine::wkeJSToTempStringW(es, v);
}

}  // namespace pellium::script::testing
