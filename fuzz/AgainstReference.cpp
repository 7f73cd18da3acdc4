// A page held against its clean copy. The input is a copy and an addition,
// put together at the copy's start, its end, its last "</body>", or both
// ends, or taken as they are for a page of their own. Whatever they hold:
// what the comparison calls additions lie in the page, in order, without
// overlapping, where it says they stand, and the page without them is its
// copy (with the page's line ends, where it turned them); a page that is its
// copy is called so; and an addition at one place is always found.

#include "FuzzSupport.h"
#include "page/AgainstReference.h"

#include <QSet>

#include <algorithm>

namespace {

QString WithLineEnds(QString text) {
    return text.replace(u"\r\n"_qs, u"\n"_qs);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2)
        return 0;
    const int how = data[0] % 5;
    const QString text =
        QString::fromUtf8(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));
    const qsizetype split = text.size() * data[1] / 255;
    const QString copy = text.first(split);
    const QString added = text.sliced(split);
    const qsizetype bodyEnd = copy.lastIndexOf(u"</body", -1, Qt::CaseInsensitive);
    QString page;
    switch (how) {
    case 0:
        page = added + copy;
        break;
    case 1:
        page = copy + added;
        break;
    case 2:
        page = bodyEnd < 0 ? copy + added : copy.first(bodyEnd) + added + copy.sliced(bodyEnd);
        break;
    case 3:
        page = added + copy + added;
        break;
    default:
        page = added;
        break;
    }
    const TReferenceComparison comparison = CompareWithReference(page, copy);
    using Result = TReferenceComparison::Result;
    if (page == copy)
        Check(comparison.result == Result::Same, "a page that is its copy is called so");
    if (how <= 2 && !added.isEmpty())
        Check(comparison.result == Result::Added, "an addition at one place is found");
    if (comparison.result == Result::Same)
        Check(comparison.lineEndsTurned ? WithLineEnds(page) == WithLineEnds(copy) : page == copy,
              "a page called its copy is it");
    if (comparison.result != Result::Added) {
        Check(comparison.additions.empty(), "only a page that adds holds additions");
        return 0;
    }
    Check(!comparison.additions.empty() && comparison.additions.size() <= 2, "one addition or two");
    QString left;
    qsizetype from = 0;
    for (const TAddition &addition : comparison.additions) {
        Check(from <= addition.span.start && addition.span.start < addition.span.end &&
                  addition.span.end <= page.size(),
              "an addition lies in the page, after the one before it");
        if (addition.place == TAddition::Place::Start)
            Check(addition.span.start == 0, "an addition at the start starts the page");
        Check(std::is_sorted(addition.hosts.begin(), addition.hosts.end()) &&
                  addition.hosts.size() ==
                      QSet<QString>(addition.hosts.begin(), addition.hosts.end()).size(),
              "its hosts sorted and unique");
        left += page.sliced(from, addition.span.start - from);
        from = addition.span.end;
    }
    left += page.sliced(from);
    Check(comparison.lineEndsTurned ? WithLineEnds(left) == WithLineEnds(copy) : left == copy,
          "the page without its additions is its copy");
    return 0;
}
