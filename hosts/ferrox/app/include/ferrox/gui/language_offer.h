// Whether the GUI offers a choice of interface language: only for users
// with a Russian or Ukrainian keyboard layout or locale.
#pragma once

#include <QString>

namespace fx::gui {

// `xkbQuery` is the output of `setxkbmap -query` (its "layout:" line lists
// the layouts in use, e.g. "us,ru"); `locale` a locale name such as
// "uk_UA.UTF-8". True when a layout is "ru" or "ua" (with or without a
// variant) or the locale's language is Russian or Ukrainian.
bool LanguageChoiceOffered(const QString& xkbQuery, const QString& locale);

// The same for this session: `setxkbmap -query` when an X display is set
// (at most 2 s) and the locale from LC_ALL, LC_MESSAGES or LANG.
bool SessionOffersLanguageChoice();

}  // namespace fx::gui
