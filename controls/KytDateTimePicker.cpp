// kytdatetimepicker: a TDateTimePicker as an Element-UI date picker (Kind dtkDate), date and
// time picker (dtkDateTime) or time picker (dtkTime). A pick posts the value as text; on the
// server it replaces the part of DateTime that Kind shows, and OnChange runs. Kind, MinDate
// and MaxDate are read when the page is built: days outside MinDate..MaxDate cannot be
// picked in the page, and, as the picker there does with a typed one, such a date is not
// taken.
#include "hosting/PluginKit.h"

namespace {

using namespace kivra::controls;

// The part of "yyyy-mm-dd hh:nn:ss" that the picker shows.
std::string shown(const TDateTimePicker& p)
{
    const std::string iso = DateTimeToIso(p.DateTime);
    switch (p.Kind) {
    case dtkDate: return iso.substr(0, 10);
    case dtkTime: return iso.substr(11);
    case dtkDateTime: break;
    }
    return iso;
}

// The picker's attribute that disables the days outside MinDate..MaxDate; empty without
// bounds and for a time picker. Days are compared as the page makes them, at local midnight.
std::string rangeAttribute(const TDateTimePicker& p)
{
    if (p.Kind == dtkTime || (p.MinDate == 0 && p.MaxDate == 0))
        return {};
    const auto day = [](TDateTime value) {
        int year = 0;
        int month = 0;
        int dayOfMonth = 0;
        DecodeDate(value, year, month, dayOfMonth);
        return "new Date(" + std::to_string(year) + "," + std::to_string(month - 1) + "," + std::to_string(dayOfMonth) + ")";
    };
    std::string test;
    if (p.MinDate != 0)
        test = "d < " + day(p.MinDate);
    if (p.MaxDate != 0)
        test += (test.empty() ? "d > " : " || d > ") + day(p.MaxDate);
    return " :picker-options=\"{disabledDate: d => " + test + "}\"";
}

class KytDateTimePicker : public Plugin<TDateTimePicker> {
protected:
    // Element-UI's own padding leaves room for the picker's icon.
    static constexpr const char* kStyle =
        "<style>.kydate .el-input__inner{height:100%;line-height:normal;font:inherit;color:inherit;}</style>";
    void extraTo(TDateTimePicker&, Writer& w) override { (w << kStyle).end(); }
    void headTo(TDateTimePicker& p, Writer& w) override
    {
        const bool time = p.Kind == dtkTime;
        w.labelLine(p);
        (w << (time ? "<el-time-picker " : "<el-date-picker ")).boxAttributes() << " class=\"kydate\" v-model=\"";
        w.name("val") << "\" :clearable=\"false\" :disabled=\"!";
        w.name("ena") << "\" @change=\"";
        w.eventOnItem("onchange", "val") << '"' << rangeAttribute(p);
        if (time)
            w << " value-format=\"HH:mm:ss\"></el-time-picker>";
        else if (p.Kind == dtkDateTime)
            w << " type=\"datetime\" value-format=\"yyyy-MM-dd HH:mm:ss\"></el-date-picker>";
        else
            w << " type=\"date\" value-format=\"yyyy-MM-dd\"></el-date-picker>";
        w.end();
    }
    void itemsTo(TDateTimePicker& p, Writer& w) override
    {
        w.boxItems(p);
        w.item("ena").boolean(p.Enabled).endItem();
        w.item("val").text(shown(p)).endItem();
    }
    void eventOf(TDateTimePicker& p, const Event& event) override
    {
        const std::string iso = DateTimeToIso(p.DateTime);
        std::string picked = event.value;
        if (p.Kind == dtkDate)
            picked += iso.substr(10);
        else if (p.Kind == dtkTime)
            picked = iso.substr(0, 11) + picked;
        TDateTime value = 0;
        if (!IsoToDateTime(picked, value) || value == p.DateTime || (p.Kind != dtkTime && !p.InRange(value)))
            return;
        p.DateTime = value;
        p.Change();
    }
};

}  // namespace

KIVRA_CONTROL(KytDateTimePicker)
