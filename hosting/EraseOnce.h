#pragma once
// Taking one entry out of a list that holds it once, as the lists of forms and of the
// application's components do.

#include <cstddef>
#include <vector>

namespace kivra::hosting {

// Erases value from list, which holds it at most once; false when it is not there. The search
// runs from both ends at once: the form list and the application's components hold every live
// page, and the entry that goes is most often the oldest (an expired page) or the newest (one
// whose creation failed, or the sweep's walk from the end). The rest moves as one block.
template <class T>
bool eraseOnce(std::vector<T>& list, const T& value)
{
    for (std::size_t front = 0, back = list.size(); front < back; ++front) {
        if (list[front] == value) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(front));
            return true;
        }
        if (list[--back] == value) {
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(back));
            return true;
        }
    }
    return false;
}

}  // namespace kivra::hosting
