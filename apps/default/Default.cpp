// The app served at "/" when the program folder has no index.html: a list of the apps in
// the apps folder, each a link to its page.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "hosting/Sdk.h"

namespace {

namespace fs = std::filesystem;

// A version file ("demo__3.dll") is a newer copy of an app, not an app of its own.
bool isVersionFile(const std::string& stem)
{
    const std::size_t mark = stem.rfind("__");
    return mark != std::string::npos && mark + 2 < stem.size()
           && std::all_of(stem.begin() + static_cast<std::ptrdiff_t>(mark + 2), stem.end(),
                          [](char ch) { return ch >= '0' && ch <= '9'; });
}

// The apps of the folder, sorted; kyLoad runs with the program folder as current directory.
std::vector<std::string> appNames()
{
    std::vector<std::string> names;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator("apps", error)) {
        const fs::path& file = entry.path();
        const std::string stem = file.stem().string();
        if (file.extension() == ".dll" && stem != "default" && !isVersionFile(stem))
            names.push_back(stem);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The page address of an app: every byte outside the unreserved set percent-encoded.
std::string pageAddress(const std::string& name)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string address = "/";
    for (const unsigned char ch : name) {
        if (std::isalnum(ch) || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
            address += static_cast<char>(ch);
        } else {
            address += '%';
            address += hex[ch >> 4];
            address += hex[ch & 0xF];
        }
    }
    return address;
}

class TForm1 : public TForm {
public:
    explicit TForm1(TComponent* owner)
        : TForm(owner)
    {
        SetName("Form1");
        Caption = "Kivra";
        Color = clWhite;
        Font.Name = "Arial";
        Font.Size = 11;

        auto* title = new TLabel(this);
        title->SetName("LabelTitle");
        title->SetParent(this);
        title->SetBounds(24, 16, 400, 32);
        title->Font.Size = 16;
        title->ParentFont = false;
        title->Font.Name = Font.Name;
        title->Font.Bold = true;

        const std::vector<std::string> names = appNames();
        title->Caption = names.empty() ? "No apps in the apps folder" : "Apps";
        int top = 64;
        for (std::size_t i = 0; i < names.size(); ++i, top += 28) {
            auto* link = new TLabel(this);
            link->SetName("LabelApp" + std::to_string(i + 1));
            link->SetParent(this);
            link->SetBounds(40, top, 400, 24);
            link->Caption = names[i];
            kivra::sdk::setHintProperty(*link, "href", pageAddress(names[i]));
        }
        SetBounds(0, 0, 480, std::max(top + 16, 200));
    }
};

}  // namespace

KIVRA_APP(TForm1)
