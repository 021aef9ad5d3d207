#pragma once

#include "platform/com/guid.h"

// The classes the fixture server offers; anything else is not available.
namespace quillet::fixture {

// Records every call and behaves as QUILLET_FIXTURE_FAIL tells it.
inline constexpr com::CLSID kRecording = com::makeGuid("{6F1D2C3A-5B4E-4A70-9C1D-000000000001}");
// CreateInstance returns E_OUTOFMEMORY.
inline constexpr com::CLSID kFailingFactory =
    com::makeGuid("{6F1D2C3A-5B4E-4A70-9C1D-000000000002}");
// CreateInstance throws.
inline constexpr com::CLSID kThrowingFactory =
    com::makeGuid("{6F1D2C3A-5B4E-4A70-9C1D-000000000003}");
// Makes an object without IDTExtensibility2.
inline constexpr com::CLSID kPlainObject = com::makeGuid("{6F1D2C3A-5B4E-4A70-9C1D-000000000004}");
// Not served by the fixture.
inline constexpr com::CLSID kUnknown = com::makeGuid("{6F1D2C3A-5B4E-4A70-9C1D-0000000000FF}");

} // namespace quillet::fixture
