#pragma once

// The host's published object model as the add-in sees it: pure interfaces,
// nothing here knows how a host implements them. Depends on platform/com only.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/com/com_ptr.h"

namespace quillet::host {

using com::ComPtr;

class Application;
class Workbook;
class Window;
class Sheet;
class Worksheet;
class Chart;
class Range;
class RangeEnum;
class DrawingObject;
class WorksheetFunction;
class CommandBars;
class CommandBar;
class CommandBarControls;
class CommandBarControl;
class CommandBarButton;
class AddIn;
class ApplicationEvents;
class CommandBarButtonEvents;

// Every object of the model. "Supports interface X" is QueryInterface with
// X::iid (ComPtr::as<X>()); typeName() is the name the object reports for
// itself through its type information ("Worksheet", "Range", "Rectangle").
class Dispatch : public com::IUnknown {
public:
    using Base = com::IUnknown;
    static constexpr com::IID iid = com::makeGuid("{00020400-0000-0000-C000-000000000046}");

    virtual std::u16string typeName() = 0;

protected:
    ~Dispatch() = default;
};

} // namespace quillet::host
