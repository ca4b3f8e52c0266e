/*
 * Finds a window's rectangle in three passes of falling preference. The first tries fixed places
 * beside the owner. The second takes each size from largest to smallest and picks the free aligned
 * corner nearest the owner's middle. The last keeps the wanted size wherever it overlaps the
 * controls least. No state is kept between calls.
 */
#include "base/window_place.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

namespace {
bool clear_of(const QRect& r, const std::vector<QRect>& controls) {
    return std::none_of(controls.begin(), controls.end(), [&](const QRect& c) { return r.intersects(c); });
}

std::int64_t hidden_area(const QRect& r, const std::vector<QRect>& controls) {
    std::int64_t sum = 0;
    for (const QRect& c : controls) {
        const QRect both = r.intersected(c);
        if (!both.isEmpty())
            sum += std::int64_t(both.width()) * both.height();
    }
    return sum;
}

std::int64_t distance2(QPoint a, QPoint b) {
    const std::int64_t dx = a.x() - b.x(), dy = a.y() - b.y();
    return dx * dx + dy * dy;
}

// Edges a window of `size` could align with: the area's, and each control's far side (so that the
// window just clears it). Every free place can be slid to one of these without touching a control.
std::vector<QPoint> corners(QSize size, QRect area, const std::vector<QRect>& controls) {
    // QRect's right() is inclusive, so right()+1 is the first pixel past the area; for example, an
    // area of 0..1919 and a width of 800 give x = 1120.
    std::vector<int> xs{area.left(), area.right() + 1 - size.width()};
    std::vector<int> ys{area.top(), area.bottom() + 1 - size.height()};
    for (const QRect& c : controls) {
        xs.push_back(c.right() + 1);
        xs.push_back(c.left() - size.width());
        ys.push_back(c.bottom() + 1);
        ys.push_back(c.top() - size.height());
    }
    std::vector<QPoint> out;
    for (const int x : xs)
        for (const int y : ys)
            if (area.contains(QRect(QPoint(x, y), size)))
                out.emplace_back(x, y);
    return out;
}

// The shrinking steps, largest area first.
std::vector<QSize> sizes_from(QSize wanted, QSize smallest) {
    constexpr int STEPS = 6;
    // boundedTo caps smallest at wanted in each dimension, so the steps only shrink.
    smallest = smallest.boundedTo(wanted);
    std::vector<QSize> out;
    for (int i = 0; i <= STEPS; ++i)
        for (int j = 0; j <= STEPS; ++j)
            out.emplace_back(wanted.width() - (wanted.width() - smallest.width()) * i / STEPS,
                             wanted.height() - (wanted.height() - smallest.height()) * j / STEPS);
    // stable_sort keeps generation order among equal areas, so the size that keeps more width
    // comes first.
    std::stable_sort(out.begin(), out.end(), [](QSize a, QSize b) {
        return std::int64_t(a.width()) * a.height() > std::int64_t(b.width()) * b.height();
    });
    return out;
}
} // namespace

QRect place_clear_of(QSize wanted, QSize smallest, QRect owner, QRect area,
                     const std::vector<QRect>& controls) {
    const auto within = [&](int x, int y) {
        // std::max keeps clamp's upper bound at or above its lower bound; a window wider than the
        // area is pinned to the area's left edge.
        x = std::clamp(x, area.left(), std::max(area.left(), area.right() + 1 - wanted.width()));
        y = std::clamp(y, area.top(), std::max(area.top(), area.bottom() + 1 - wanted.height()));
        return QRect(QPoint(x, y), wanted);
    };
    // Beside the owner: right, left, below, above.
    for (const QRect& r :
         {within(owner.right() + 1, owner.top()), within(owner.left() - wanted.width(), owner.top()),
          within(owner.left(), owner.bottom() + 1), within(owner.left(), owner.top() - wanted.height())})
        if (area.contains(r) && !r.intersects(owner) && clear_of(r, controls))
            return r;

    const QPoint middle = owner.center();
    for (const QSize size : sizes_from(wanted, smallest)) {
        std::optional<QRect> best;
        for (const QPoint corner : corners(size, area, controls)) {
            const QRect r(corner, size);
            if (clear_of(r, controls) &&
                (!best || distance2(r.center(), middle) < distance2(best->center(), middle)))
                best = r;
        }
        if (best)
            return *best;
    }

    // The search starts from the wanted size centred on the owner and clamped into the area; a
    // corner replaces it only if it hides strictly less.
    QRect best = within(middle.x() - wanted.width() / 2, middle.y() - wanted.height() / 2);
    std::int64_t least = hidden_area(best, controls);
    for (const QPoint corner : corners(wanted, area, controls)) {
        const QRect r(corner, wanted);
        if (const std::int64_t hidden = hidden_area(r, controls); hidden < least) {
            least = hidden;
            best = r;
        }
    }
    return best;
}
