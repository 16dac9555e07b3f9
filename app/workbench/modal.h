#pragma once
// The one in-window dialog: what it asks for, its rows and fields, and the
// one-shot callbacks that accepting it runs.

#include <QMetaObject>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/editor/editor.h"
#include "app/workbench/command_palette.h"
#include "core/error.h"
#include "core/model.h"
#include "core/search.h"

namespace pimo::workbench {
class Workbench;
}

namespace pimo::dialogs {

// A connection that ends when this handle goes.
class Subscription {
public:
    Subscription() = default;
    explicit Subscription(QMetaObject::Connection connection) : connection_(std::move(connection)) {}
    Subscription(Subscription&& other) noexcept : connection_(std::exchange(other.connection_, {})) {}
    Subscription& operator=(Subscription&& other) noexcept {
        if (this != &other) {
            end();
            connection_ = std::exchange(other.connection_, {});
        }
        return *this;
    }
    ~Subscription() { end(); }

private:
    void end() { QObject::disconnect(connection_); }
    QMetaObject::Connection connection_;
};

using TextCallback = std::function<Result<void>(workbench::Workbench&, std::string)>;
using IndexCallback = std::function<Result<void>(workbench::Workbench&, std::size_t)>;
using ColorCallback = std::function<Result<void>(workbench::Workbench&, model::Color)>;

// One chooser row.
struct ChooseItem {
    std::string title;
    std::optional<std::string> detail;
    std::vector<model::Color> swatches;  // drawn before the title

    ChooseItem with_detail(std::string text) && {
        detail = std::move(text);
        return std::move(*this);
    }
};

struct Kind {
    struct Prompt {
        std::optional<std::string> hint;
        std::unique_ptr<editor::Editor> field;
        TextCallback callback;
    };
    struct Choose {
        std::string label;  // the accept button's label
        std::vector<ChooseItem> rows;
        std::size_t selected = 0;
        IndexCallback callback;
    };
    struct Color {
        std::unique_ptr<editor::Editor> field;  // "#" and six hexadecimal digits
        ColorCallback callback;
    };

    // The table dialog: the table edited (none: a new table) and either a grid of
    // one field per cell or, for a large table, one tab-separated text area.
    struct Table {
        model::OptText table;
        std::vector<std::vector<std::unique_ptr<editor::Editor>>> grid;
        std::unique_ptr<editor::Editor> area;
        // The table's text was too large to show, so the area started empty;
        // an area still empty then leaves the table as it is.
        bool area_withheld = false;
    };


    // The font family list and the size field; accepting formats text.
    struct Font {
        std::unique_ptr<editor::Editor> size;
        std::size_t family = 0;  // row of `font_families`
    };

    // Find and replace over a scope of the notebooks; accepting replaces every match.
    struct ReplaceText {
        std::unique_ptr<editor::Editor> find;
        std::unique_ptr<editor::Editor> replace;
        SearchScope scope = SearchScope::AllNotebooks;
        bool match_case = false;
        bool whole_words = false;
    };

    // The command palette; accepting runs or opens the highlighted row.
    struct CommandPalette {
        command_palette::CommandPalette palette;
    };

    std::variant<Prompt, Choose, Color, Font, Table, ReplaceText, CommandPalette> value;

    template <class T>
    T* get_if() {
        return std::get_if<T>(&value);
    }
    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&value);
    }
    // The accept button's label.
    std::string accept_label() const;
};

// The Font dialog's rows: the family a note stores and the label shown for it.
struct FontFamily {
    std::string_view family;
    std::string_view label;
};
inline constexpr std::array<FontFamily, 10> font_families{{
    {"Segoe UI", "System"},
    {"Helvetica Neue", "Helvetica Neue"},
    {"Arial", "Arial"},
    {"Avenir Next", "Avenir Next"},
    {"Georgia", "Georgia"},
    {"Times New Roman", "Times New Roman"},
    {"Palatino", "Palatino"},
    {"Menlo", "Menlo"},
    {"Courier New", "Courier New"},
    {"Chalkboard SE", "Chalkboard SE"},
}};

struct Modal {
    std::string title;
    // The workbench's subscriptions to the dialog's fields; they end with the dialog.
    std::vector<Subscription> subscriptions;
    Kind kind;
    // Made new for every dialog opened: the overlay tells a new dialog from a
    // changed one by it.
    std::uint64_t focus = 0;
};

// The colour dialog's ten swatches, in the order shown.
inline constexpr std::array<model::Color, 10> swatch_colors{0xFF242424, 0xFF803AB3, 0xFF3167B3, 0xFF008A8A,
                                                            0xFF368145, 0xFFE8B226, 0xFFE78932, 0xFFCE4545,
                                                            0xFFD568A6, 0xFFFFFFFF};

// "#" and the low 24 bits as six upper-case hexadecimal digits.
std::string color_text(model::Color color);
// The colour a colour field's text names, alpha 0xFF, or the error shown for it.
Result<model::Color> parse_color(std::string_view text);

}  // namespace pimo::dialogs
