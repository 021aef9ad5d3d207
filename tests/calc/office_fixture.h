#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "calc/model.h"
#include "calc/office.h"
#include "host/host.h"
#include "tests/support/utf.h"

namespace quillet::calc::test {

using quillet::test::u16;
using quillet::test::u8;

// One private office for the whole test program: it takes seconds to start.
class SharedOffice : public ::testing::Environment {
public:
    void SetUp() override { s_office = std::make_unique<Office>(); }
    void TearDown() override { s_office.reset(); }
    static Office& office() { return *s_office; }

private:
    static inline std::unique_ptr<Office> s_office;
};

// A fresh adapter and a new, hidden document for every test.
class CalcTest : public ::testing::Test {
protected:
    void SetUp() override {
        Office& office = SharedOffice::office();
        m_app = com::make<Application>(office.context(), [&office] { return office.running(); });
        m_book = m_app->newWorkbook();
        m_sheet = m_book->activeWorksheet();
    }
    void TearDown() override {
        m_sheet = nullptr;
        m_book = nullptr;
        m_app->closeAll();
        m_app = nullptr;
    }

    ComPtr<host::Range> range(const char* reference) { return m_sheet->Range(u16(reference)); }
    void put(const char* reference, const char* typed) { range(reference)->setFormula(u16(typed)); }
    std::string formula(const char* reference) { return u8(range(reference)->Formula()); }
    void select(const char* reference) {
        m_book->select(m_sheet, m_sheet->Range(u16(reference)).as<calc::Range>()->areas());
    }

    ComPtr<Application> m_app;
    ComPtr<Workbook> m_book;
    ComPtr<Worksheet> m_sheet;
};

// The number of a host error, or 0 when the call succeeds.
template <typename F> std::int32_t errorOf(F&& f) {
    try {
        f();
    } catch (const host::Error& e) {
        return e.number();
    }
    return 0;
}

} // namespace quillet::calc::test
