#pragma once

#include "page/Tags.h"

#include <QStringList>
#include <QStringView>

// The ways a page hides what it holds: by an element's own style or
// attributes, by a style sheet's rule for its id or class, or by a script
// that reaches it by its id or class once the page has loaded.

// Whether an inline style hides what it styles: display:none,
// visibility:hidden, opacity 0, a place far off the page, a box of at most one
// pixel whose overflow is hidden, text the colour of its own background (or
// white, where it sets none), or a font size of zero.
bool StyleHides(QStringView style);

// Whether the element the opening tag `tag` starts hides its content: by its
// style, by the hidden attribute, as a <font> in white, as a <marquee> at
// most a pixel high or wide, or as a <noscript>, which no browser running
// scripts shows.
bool TagHides(const TTag &tag);

// Whether a style sheet hides an element named by `names` ("#id" or
// ".class" each): a rule whose selector names one of them, with
// declarations that hide.
bool StyleSheetHides(QStringView css, const QStringList &names);

// Whether a script hides an element named by `names` ("#id" or ".class"
// each): it names one of them (as a string, or in a selector) and sets a
// style, hides or removes something.
bool ScriptHides(QStringView script, const QStringList &names);
