#pragma once
// Shared by the window tests: a temporary desktop folder (the tests never write to the real
// desktop) and a prompt service that records and answers.

#include "shell/publicfun.h"

#include <QByteArray>
#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

// The desktop folder of the tests: a temporary folder, set before any window starts.
inline QTemporaryDir &TestDesktop() {
    static QTemporaryDir dir;
    static const bool set = [] {
        qputenv("QM724_DESKTOP_DIR", QDir(dir.path()).absolutePath().toUtf8());
        return true;
    }();
    (void)set;
    return dir;
}

class AnsweringPrompts : public PromptService {
public:
    QStringList shown;
    bool answer = true;
    AnsweringPrompts() { SetPromptService(this); }
    ~AnsweringPrompts() override { SetPromptService(nullptr); }
    void info(const QString &text) override { shown << text; }
    bool askYesNo(const QString &text) override {
        shown << text;
        return answer;
    }
};
