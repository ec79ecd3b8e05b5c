// Form resources: the readable text that describes a window's components,
// their properties and the handlers their events call.
//
//   object frmMain: TfrmMain
//     ClientWidth = 963
//     Caption = 'frmMain'          // UTF-8 in the file, '' for a quote
//     Anchors = [akLeft, akTop]
//     Picture.Data = resource 'ITEM5'
//     OnCreate = FormCreate
//     object pnl_main: TPanel
//       Align = alClient
//     end
//   end
//
// One property per line; "//" starts a comment. Names of kinds, properties and
// enumeration values are compared without regard to ASCII case.
#pragma once

#include "ui/Exceptions.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class FormValueKind {
    Integer,     // 12, -13, $FF00 (hexadecimal, up to 8 digits, taken as 32 bits)
    String,      // 'text'
    Identifier,  // alClient, clBtnFace, FormCreate
    Boolean,     // True, False
    Set,         // [akLeft, akTop], []
    Resource,    // resource 'NAME': binary data compiled into the program's resources
};

struct FormValue {
    FormValueKind kind = FormValueKind::Integer;
    std::int32_t integer = 0;
    bool boolean = false;
    std::wstring text;                // String, Identifier, Resource (the resource name)
    std::vector<std::wstring> items;  // Set members, as written
};

struct FormProperty {
    std::wstring name;  // dotted for nested properties: Font.Height
    FormValue value;
    int line = 0;
};

struct FormNode {
    std::wstring name;
    std::wstring kind;
    int line = 0;
    std::vector<FormProperty> properties;  // in file order: they are applied in this order
    std::vector<FormNode> children;

    // The property of that name (ASCII case ignored), or null.
    const FormProperty* Find(std::wstring_view propertyName) const;
};

// A resource of the program's own text formats that cannot be read or applied.
// The message names the kind of resource, the resource and the line, so that
// the fault can be found in the file:
//   Form resource 'TFRMMAIN', line 12: unknown property 'Colour' of TPanel
class EResourceError : public Exception {
public:
    EResourceError(std::wstring_view kindOfResource, std::wstring_view resourceName, int line,
                   std::wstring_view problem);

    const std::wstring& ResourceName() const { return resource_; }
    int Line() const { return line_; }  // 0 when the fault is not on one line

private:
    std::wstring resource_;
    int line_;
};

class EFormResourceError : public EResourceError {
public:
    EFormResourceError(std::wstring_view resourceName, int line, std::wstring_view problem)
        : EResourceError(L"Form", resourceName, line, problem)
    {
    }
};

// Parses one form resource. Component names must be unique in the whole tree
// and a property may be given once per object.
FormNode ParseFormResource(std::string_view utf8Text, std::wstring_view resourceName);

// ASCII-case-insensitive equality, as used for every name in a form resource.
bool FormNamesEqual(std::wstring_view a, std::wstring_view b);

// UTF-8 to UTF-16; false when `utf8` is not valid UTF-8.
bool Utf8ToWide(std::string_view utf8, std::wstring& out);
// UTF-16 to UTF-8.
std::string WideToUtf8(std::wstring_view wide);
