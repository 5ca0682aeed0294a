/*
 * Keeps header fields in a plain vector, so order and duplicates survive, and finds them by a
 * linear scan that ignores case. Lookup and replacement share namesEqual, while append adds
 * without looking, which is how several fields of one name can coexist.
 */
#include "plugins/http/HttpHeaders.h"

#include <algorithm>

namespace tsr {

namespace {

// Folds ASCII letters only, so the result does not depend on the process locale.
char lower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

} // namespace

bool HttpHeaders::namesEqual(std::string_view a, std::string_view b)
{
    // The size test must come first: std::equal is given no end for b and would read past a
    // shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

void HttpHeaders::set(std::string_view name, std::string value)
{
    auto first = std::find_if(m_fields.begin(), m_fields.end(), [&](const Field& f) { return namesEqual(f.first, name); });
    if (first == m_fields.end()) {
        m_fields.emplace_back(std::string(name), std::move(value));
        return;
    }
    // The caller's spelling replaces the old one too: setting "accept" over "Accept" leaves
    // "accept" in the first position, and later duplicates are erased.
    first->first = std::string(name);
    first->second = std::move(value);
    m_fields.erase(std::remove_if(first + 1, m_fields.end(), [&](const Field& f) { return namesEqual(f.first, name); }),
        m_fields.end());
}

void HttpHeaders::setIfMissing(std::string_view name, std::string value)
{
    if (!contains(name))
        m_fields.emplace_back(std::string(name), std::move(value));
}

void HttpHeaders::append(std::string name, std::string value)
{
    m_fields.emplace_back(std::move(name), std::move(value));
}

void HttpHeaders::remove(std::string_view name)
{
    m_fields.erase(std::remove_if(m_fields.begin(), m_fields.end(), [&](const Field& f) { return namesEqual(f.first, name); }),
        m_fields.end());
}

void HttpHeaders::extendLastValue(std::string_view text)
{
    if (m_fields.empty())
        return;
    // One space stands for the line break of the fold: "a" continued by "b" becomes "a b".
    m_fields.back().second += ' ';
    m_fields.back().second += text;
}

bool HttpHeaders::contains(std::string_view name) const
{
    return std::any_of(m_fields.begin(), m_fields.end(), [&](const Field& f) { return namesEqual(f.first, name); });
}

std::optional<std::string> HttpHeaders::value(std::string_view name) const
{
    for (const auto& field : m_fields) {
        if (namesEqual(field.first, name))
            return field.second;
    }
    return std::nullopt;
}

} // namespace tsr
