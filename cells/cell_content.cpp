#include "cells/cell_content.h"

#include "cells/ascii.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace quillet::formula {

namespace {

struct ErrorName {
    ErrorValue value;
    std::u16string_view text;
};

constexpr ErrorName kErrorNames[] = {
    {ErrorValue::Null, u"#NULL!"}, {ErrorValue::Div0, u"#DIV/0!"}, {ErrorValue::Value, u"#VALUE!"},
    {ErrorValue::Ref, u"#REF!"},   {ErrorValue::Name, u"#NAME?"},  {ErrorValue::Num, u"#NUM!"},
    {ErrorValue::NA, u"#N/A"},
};

} // namespace

std::u16string_view errorText(ErrorValue error) {
    for (const auto& name : kErrorNames)
        if (name.value == error)
            return name.text;
    return u"#N/A";
}

std::optional<ErrorValue> parseErrorLiteral(std::u16string_view text) {
    for (const auto& name : kErrorNames) {
        if (name.text.size() != text.size())
            continue;
        bool same = true;
        for (size_t i = 0; i < text.size() && same; ++i)
            same = asciiUpper(text[i]) == name.text[i];
        if (same)
            return name.value;
    }
    return std::nullopt;
}

// One allocation: the count of contents sharing it, then the code units.
struct CellContent::Text {
    std::atomic<std::uint32_t> refs;
    std::uint32_t size;
    const char16_t* units() const { return reinterpret_cast<const char16_t*>(this + 1); }
    char16_t* units() { return reinterpret_cast<char16_t*>(this + 1); }

    static Text* make(std::u16string_view text) {
        if (text.empty())
            return nullptr;
        if (text.size() > std::numeric_limits<std::uint32_t>::max())
            throw std::length_error("a cell text is too long");
        void* raw = ::operator new(sizeof(Text) + text.size() * sizeof(char16_t));
        Text* made = new (raw) Text{{1}, std::uint32_t(text.size())};
        std::memcpy(made->units(), text.data(), text.size() * sizeof(char16_t));
        return made;
    }
};

static_assert(sizeof(CellContent) == 16);

CellContent::CellContent(const CellContent& other) noexcept
    : m_kind(other.m_kind), m_boolean(other.m_boolean), m_error(other.m_error) {
    if (hasText()) {
        m_text = other.m_text;
        if (m_text)
            m_text->refs.fetch_add(1, std::memory_order_relaxed);
    } else {
        m_number = other.m_number;
    }
}

CellContent::CellContent(CellContent&& other) noexcept {
    takeFrom(other);
}

CellContent& CellContent::operator=(const CellContent& other) noexcept {
    if (this != &other) {
        CellContent copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CellContent& CellContent::operator=(CellContent&& other) noexcept {
    if (this != &other) {
        release();
        takeFrom(other);
    }
    return *this;
}

CellContent::~CellContent() {
    release();
}

void CellContent::takeFrom(CellContent& other) noexcept {
    m_kind = other.m_kind;
    m_boolean = other.m_boolean;
    m_error = other.m_error;
    if (hasText())
        m_text = other.m_text;
    else
        m_number = other.m_number;
    other.m_kind = Kind::Empty;
    other.m_number = 0.0;
}

void CellContent::release() noexcept {
    if (hasText() && m_text && m_text->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        m_text->~Text();
        ::operator delete(m_text);
    }
    m_kind = Kind::Empty;
    m_number = 0.0;
}

CellContent CellContent::number(double value) {
    if (!std::isfinite(value))
        return error(ErrorValue::Num);
    CellContent content;
    content.m_kind = Kind::Number;
    content.m_number = value == 0.0 ? 0.0 : value;
    return content;
}

CellContent CellContent::boolean(bool value) {
    CellContent content;
    content.m_kind = Kind::Boolean;
    content.m_boolean = value;
    return content;
}

CellContent CellContent::error(ErrorValue value) {
    CellContent content;
    content.m_kind = Kind::Error;
    content.m_error = value;
    return content;
}

CellContent CellContent::text(std::u16string_view value) {
    CellContent content;
    content.m_text = Text::make(value);
    content.m_kind = Kind::Text;
    return content;
}

CellContent CellContent::formula(std::u16string_view formulaText) {
    CellContent content;
    content.m_text = Text::make(formulaText);
    content.m_kind = Kind::Formula;
    return content;
}

std::u16string_view CellContent::textValue() const {
    if (!hasText() || !m_text)
        return {};
    return {m_text->units(), m_text->size};
}

std::size_t CellContent::textBytes() const {
    return hasText() && m_text ? sizeof(Text) + m_text->size * sizeof(char16_t) : 0;
}

bool operator==(const CellContent& a, const CellContent& b) {
    if (a.m_kind != b.m_kind)
        return false;
    switch (a.m_kind) {
    case CellContent::Kind::Empty:
        return true;
    case CellContent::Kind::Number:
        return a.m_number == b.m_number;
    case CellContent::Kind::Boolean:
        return a.m_boolean == b.m_boolean;
    case CellContent::Kind::Error:
        return a.m_error == b.m_error;
    case CellContent::Kind::Text:
    case CellContent::Kind::Formula:
        return a.m_text == b.m_text || a.textValue() == b.textValue();
    }
    return false;
}

} // namespace quillet::formula
