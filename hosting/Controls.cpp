/*
 * Gives the list, choice, date, page, progress and spin controls their behaviour on top of
 * TWinControl. Each Change passes the control to its OnChange through run, and each AddPublished
 * appends this class's property names after the ones its base lists. A radio button that becomes
 * checked clears the other radio buttons of its parent. A page control treats its TTabSheet
 * children as its pages, counted in control order, and sizes them below its tabs. A sheet asks its
 * page control to place the pages again whenever its own bounds are written, and a thread-local
 * mark stops that call from placing them twice.
 */
#include "hosting/Controls.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "hosting/ClassFacts.h"

namespace kivra::hosting {

namespace {

// Used by every Change here, so an event that was never assigned does nothing, where calling an
// empty std::function would raise std::bad_function_call.
template <class Handler, class Sender>
void run(const Handler& handler, Sender* sender)
{
    if (handler)
        handler(sender);
}

}  // namespace

TListBox::TListBox(TComponent* AOwner)
    : TWinControl(AOwner, 121, 97, clWindow)
{
}

void TListBox::Change()
{
    run(OnChange, this);
}

void TListBox::AddPublished(std::vector<std::string_view>& out) const
{
    // The base's names go in first, so the list holds the inherited properties before the ones
    // added below.
    TWinControl::AddPublished(out);
    out.insert(out.end(), {"Items", "ItemIndex", "OnChange"});
}

TRadioButton::TRadioButton(TComponent* AOwner)
    : TWinControl(AOwner, 113, 17, clBtnFace)
{
}

void TRadioButton::Change()
{
    run(OnChange, this);
}

void TRadioButton::AddPublished(std::vector<std::string_view>& out) const
{
    TWinControl::AddPublished(out);
    out.insert(out.end(), {"Checked", "OnChange"});
}

void TRadioButton::PropertyChanged(const void* property)
{
    TWinControl::PropertyChanged(property);
    // Only a write that sets Checked to true on a button with a parent goes on. The false written
    // into each sibling comes back through their PropertyChanged and stops here, so clearing never
    // cascades.
    if (property != &Checked || !Checked || !Parent())
        return;
    for (int i = 0; i < Parent()->ControlCount(); ++i) {
        // dynamic_cast picks out radio buttons, subclasses included, among all the parent's
        // children; other controls and this button are left as they are.
        if (auto* other = dynamic_cast<TRadioButton*>(Parent()->Controls(i)); other && other != this)
            other->Checked = false;
    }
}

TRadioGroup::TRadioGroup(TComponent* AOwner)
    : TWinControl(AOwner, 185, 105, clBtnFace)
{
}

void TRadioGroup::Change()
{
    run(OnChange, this);
}

void TRadioGroup::AddPublished(std::vector<std::string_view>& out) const
{
    TWinControl::AddPublished(out);
    out.insert(out.end(), {"Items", "ItemIndex", "Columns", "OnChange"});
}

TGroupBox::TGroupBox(TComponent* AOwner)
    : TWinControl(AOwner, 185, 105, clBtnFace)
{
}

void TGroupBox::AdjustClientRect(int& left, int& top, int& right, int& bottom) const
{
    // Takes 2 pixels for the frame on three sides and 18 for the caption on top: a client
    // rectangle of 0,0,185,105 becomes 2,18,183,103.
    left += 2;
    top += 18;
    right -= 2;
    bottom -= 2;
}

TDateTimePicker::TDateTimePicker(TComponent* AOwner)
    : TWinControl(AOwner, 186, 32, clWindow)
    , DateTime(this, Date())
{
}

void TDateTimePicker::Change()
{
    run(OnChange, this);
}

bool TDateTimePicker::InRange(TDateTime value) const
{
    // floor drops the time of day from the value and from both bounds. With MinDate 45000.9, the
    // value 45000.2 gives day 45000, which is not below 45000, so it is in range. A bound equal to
    // 0 is skipped.
    const double day = std::floor(value);
    return (MinDate == 0 || day >= std::floor(MinDate.get())) && (MaxDate == 0 || day <= std::floor(MaxDate.get()));
}

void TDateTimePicker::AddPublished(std::vector<std::string_view>& out) const
{
    TWinControl::AddPublished(out);
    out.insert(out.end(), {"DateTime", "Kind", "MinDate", "MaxDate", "OnChange"});
}

TPageControl::TPageControl(TComponent* AOwner)
    : TWinControl(AOwner, 289, 193, clBtnFace)
{
}

int TPageControl::PageCount() const
{
    int count = 0;
    // Only TTabSheet children count, so other controls placed on the page control do not shift the
    // page numbers.
    for (int i = 0; i < ControlCount(); ++i)
        count += classCast<TTabSheet>(Controls(i)) != nullptr;
    return count;
}

TTabSheet* TPageControl::Pages(int index) const
{
    // page counts sheets only. For children [panel, sheetA, sheetB], index 1 gives sheetB. A
    // negative index never matches and ends in the throw.
    for (int i = 0, page = 0; i < ControlCount(); ++i) {
        if (auto* sheet = classCast<TTabSheet>(Controls(i)); sheet && page++ == index)
            return sheet;
    }
    throw std::out_of_range("Page index out of range (" + std::to_string(index) + ")");
}

TTabSheet* TPageControl::ActivePage() const
{
    // The range test comes first, so a stale ActivePageIndex gives nullptr rather than the
    // exception from Pages.
    return ActivePageIndex >= 0 && ActivePageIndex < PageCount() ? Pages(ActivePageIndex) : nullptr;
}

void TPageControl::SetActivePage(TTabSheet* page)
{
    // A null page, or a sheet of another page control, leaves ActivePageIndex as it was.
    if (page && page->PageControl() == this)
        ActivePageIndex = page->PageIndex();
}

void TPageControl::Change()
{
    run(OnChange, this);
}

void TPageControl::AlignControls()
{
    // Placing a page changes its bounds, and a page whose bounds change asks its page control
    // to place the pages again: the loop that runs places them anyway. The mark is kept
    // outside the control, so that a page control costs no more memory for it.
    thread_local const TPageControl* placing = nullptr;
    // placing names the page control being placed on this thread, so a nested call for another
    // page control still runs.
    if (placing == this)
        return;
    // The destructor restores the outer mark even when SetBounds throws, so a failed placement
    // does not leave this control refusing to align.
    struct Placing {
        const TPageControl* outer;
        ~Placing() { placing = outer; }
    } scope{std::exchange(placing, this)};
    for (int i = 0; i < ControlCount(); ++i) {
        if (auto* sheet = classCast<TTabSheet>(Controls(i)))
            sheet->SetBounds(0, 0, Width, std::max(Height - TabHeight, 0));
    }
    // The mark is restored before the base class aligns the other children, so a page bound change
    // made during that alignment places the pages again.
    placing = scope.outer;
    TWinControl::AlignControls();
}

void TPageControl::AddPublished(std::vector<std::string_view>& out) const
{
    TWinControl::AddPublished(out);
    out.insert(out.end(), {"ActivePageIndex", "OnChange"});
}

TTabSheet::TTabSheet(TComponent* AOwner)
    : TWinControl(AOwner)
{
}

TPageControl* TTabSheet::PageControl() const
{
    return classCast<TPageControl>(Parent());
}

void TTabSheet::SetPageControl(TPageControl* pageControl)
{
    SetParent(pageControl);
    // Sizes the new page at once. A null page control only detaches the sheet.
    if (pageControl)
        pageControl->AlignControls();
}

void TTabSheet::PropertyChanged(const void* property)
{
    TWinControl::PropertyChanged(property);
    // The cheap tests first: most writes (a caption, a colour) are not the page control's.
    if (!IsBoundsProperty(property) || property == &Visible)
        return;
    if (TPageControl* pages = PageControl())
        pages->AlignControls();
}

int TTabSheet::PageIndex() const
{
    const TPageControl* pages = PageControl();
    if (!pages)
        return -1;
    // Counts positions the same way Pages does, so the index found here can be passed back to
    // Pages or to ActivePageIndex.
    for (int i = 0; i < pages->PageCount(); ++i)
        if (pages->Pages(i) == this)
            return i;
    return -1;
}

TProgressBar::TProgressBar(TComponent* AOwner)
    : TWinControl(AOwner, 150, 17, clBtnFace)
{
}

int TProgressBar::Percent() const
{
    // An empty or inverted range shows as 0 instead of dividing by zero.
    if (Max <= Min)
        return 0;
    // long long keeps Max - Min from overflowing int when the bounds lie far apart. For Min 10,
    // Max 30 and Position 15: done is 5, span is 20, and the result is 25.
    const long long span = static_cast<long long>(Max) - Min;
    // A Position below Min gives 0, and one above Max gives 100.
    const long long done = std::clamp<long long>(static_cast<long long>(Position) - Min, 0, span);
    return static_cast<int>(done * 100 / span);
}

void TProgressBar::AddPublished(std::vector<std::string_view>& out) const
{
    TWinControl::AddPublished(out);
    out.insert(out.end(), {"Min", "Max", "Position"});
}

TSpinEdit::TSpinEdit(TComponent* AOwner)
    : TWinControl(AOwner, 121, 32, clWindow)
{
}

void TSpinEdit::Change()
{
    run(OnChange, this);
}

int TSpinEdit::Clamp(int value) const
{
    // Bounds apply only when MaxValue exceeds MinValue, so with both at their default of 0 any
    // value passes. With 1..10, the value 12 gives 10.
    return MaxValue > MinValue ? std::clamp(value, MinValue.get(), MaxValue.get()) : value;
}

void TSpinEdit::AddPublished(std::vector<std::string_view>& out) const
{
    TWinControl::AddPublished(out);
    out.insert(out.end(), {"Value", "MinValue", "MaxValue", "Increment", "OnChange"});
}

}  // namespace kivra::hosting
