#pragma once
// Message boxes of the window: showInfo and askYesNo as real dialogs.

#include "base/Helpers.h"

class WidgetPrompts : public PromptService {
public:
    void info(const QString &text) override;
    bool askYesNo(const QString &text) override;
};
