// The three page addresses, formed in one place from the configured host.
#pragma once

#include <string>

// "http://HOST/Quorvex/": the main window's page.
std::wstring MainPageAddress();
// The same with "?equip": the equipment overlay's page.
std::wstring EquipPageAddress();
// The same with "?cast": the lineup panel's page.
std::wstring CastPageAddress();
