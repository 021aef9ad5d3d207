/*
 * Supplies the conversion code with host access, run settings and the text conversion itself.
 * switchRunSettings comes before the cells are chosen, putBackRunSettings at a run's normal end.
 */
#include "driver/driver_support.h"

#include "engine/text.h"
#include "host/error.h"

namespace quillet::driver {

ComPtr<host::Application> requireApplication(const Form1& form) {
    ComPtr<host::Application> app = form.xlapp.ptr();
    if (!app)
        objectNotSet();
    return app;
}

void switchRunSettings(host::Application& app) {
    app.setScreenUpdating(false);
    app.setEnableEvents(false);
    app.setCalculation(host::xlCalculationManual);
    app.setScreenUpdating(true);
}

void putBackRunSettings(host::Application& app) {
    app.setScreenUpdating(false);
    app.setCalculation(host::xlCalculationAutomatic);
    app.setEnableEvents(true);
    app.setScreenUpdating(true);
}

std::u16string convertText(Form1& form, CaseMode mode, std::u16string_view text,
                           SentenceInput sentenceInput) {
    switch (mode) {
    case CaseMode::Uppercase:
        return engine::upper(text);
    case CaseMode::ProperCase:
        // Proper runs in the host and propercasefix goes over its result, so this mode throws once
        // xlapp is released.
        return form.propercasefix(requireApplication(form)->Proper(text));
    case CaseMode::Lowercase:
        return engine::lower(text);
    case CaseMode::SentenceCase:
        // LowerFirst turns HELLO into hello before the sentence rules see it; AsIs passes a copy
        // with its capitals.
        return form.sentencecase(sentenceInput == SentenceInput::LowerFirst ? engine::lower(text)
                                                                            : std::u16string(text));
    }
    objectNotSet();
}

} // namespace quillet::driver
