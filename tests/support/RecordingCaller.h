// The caller the core's tests hand to long operations: it keeps every bar
// position, message pump, warning, information and question it gets,
// answers every question alike, and asks for a stop after so many pumps.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/Caller.h"

namespace mivelo::test {

struct TRecordingCaller : TCaller {
    // What every question is answered.
    bool Answer = true;
    // A stop is requested once this many message pumps have run; -1: never.
    int StopAfterPumps = -1;
    // Runs on every move of the bar, after it was kept (a fault injected
    // at that moment).
    std::function<void(int)> OnProgress;

    std::vector<int> Bars;
    int Pumps = 0;
    std::vector<std::string> Warnings;
    std::vector<std::string> Informations;
    std::vector<TQuestion> Questions;

    void ProgressBar(int position) override {
        Bars.push_back(position);
        if (OnProgress) OnProgress(position);
    }
    void ProcessMessages() override { ++Pumps; }
    bool StopRequested() const override { return StopAfterPumps >= 0 && Pumps >= StopAfterPumps; }
    void Warning(const std::string& text) override { Warnings.push_back(text); }
    void Information(const std::string& text) override { Informations.push_back(text); }
    bool Ask(TQuestion question, const std::string& /*text*/) override {
        Questions.push_back(question);
        return Answer;
    }
    // Every warning, one a line.
    std::string All() const {
        std::string all;
        for (const auto& w : Warnings) all += w + "\n";
        return all;
    }
};

} // namespace mivelo::test
