#pragma once

// The order people expect names in: numbers by their value ("App 2" before
// "App 10") and letter case aside, by the person's language, or by English
// rules when the process runs in the C locale (which collates by code point
// and knows no numeric mode).

#include <QCollator>

#include <string_view>

namespace brackwyn::NameOrder {

QCollator collator();

// Below zero when `a` comes first; names are UTF-8 bytes.
int compare(const QCollator& collator, std::string_view a, std::string_view b);

}  // namespace brackwyn::NameOrder
