// Named steps of start-up, page building and the staged close, reported to one
// observer when one is set (tests follow the order of start-up through it).
#pragma once

typedef void (*ShellStepObserver)(const char* step);

void SetShellStepObserver(ShellStepObserver observer);
void ShellStep(const char* step);
