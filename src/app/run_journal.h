// A run's plan carried out: written ahead as the journal, made a step at a
// time, made durable, and the journal removed; and the journal a stopped run
// left, finished before anything else. The plan is worked out by the run's own
// work under PlanChanges (platform/described_changes.h); this is the one
// place that makes its steps.
#ifndef FENRO_APP_RUN_JOURNAL_H_
#define FENRO_APP_RUN_JOURNAL_H_

#include "platform/run_plan.h"

// Carries out `plan`, which this run worked out: the journal first, made
// durable with the staged files; then every step in order, made durable, and
// the journal removed. When the first step that changes a file cannot be
// made, nothing is changed: the folders made for it go again, and so do the
// staged files and the journal. Past that point a step that cannot be made
// (it fails, or its file changed since) is named (FailedFiles) and the rest
// are made, but for the registry's, after which none is: the steps after it
// rest on the registry. The journal stays only when the changes made could
// not be made durable, for the next run to make sure of them. False when a
// step or the journal was named.
bool CarryOutPlan(const RunPlan& plan);

// Removes what a plan not carried out staged: its scratch files.
void DropPlan(const RunPlan& plan);

// Finishes the journal a stopped run left, before the run does anything
// else: each step made already is passed over, the others are made, as
// CarryOutPlan makes them. A step whose file somebody changed since, or that
// cannot be made, is named (FailedFiles); then the run stops (false, the
// files in MessageText), the changed file as it is, and the journal goes all
// the same, so that the next run goes on. False too, with the text in
// MessageText, when the journal is there but cannot be read whole. While
// changes are described only, the journal is said, not finished.
bool FinishJournal();

#endif  // FENRO_APP_RUN_JOURNAL_H_
