#include "app/search/field_keys.h"

#include <QPointer>

#include "app/editor/editor.h"
#include "app/keys/binding_rows.h"
#include "app/keys/keymap.h"

namespace pimo::search_pane {

void keep_keys_in_field(QWidget* box, editor::Editor& field) {
    keymap::set_context(box, keys::search_context);
    // The box may outlive the field's editor; the key then only stops here.
    const QPointer<editor::Editor> editor(&field);
    keymap::on_action(box, keys::search_undo, [editor] {
        if (editor) editor->undo();
        return true;
    });
    keymap::on_action(box, keys::search_redo, [editor] {
        if (editor) editor->redo();
        return true;
    });
}

}  // namespace pimo::search_pane
