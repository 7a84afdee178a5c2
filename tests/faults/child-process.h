#pragma once

// A forked copy of the test process, for what the test process itself must
// not do: enter namespaces, mount, take another user's identity. The child
// runs the binary through run/run-tool.h like any test.

#include <functional>

// Enters a private mount namespace in which this process may mount: a new
// user namespace that maps the caller to root, or, for root, none. False
// where neither can be made.
bool enterMountNamespace();

// The exit status of a child that runs body and exits with what it returns;
// -1 when no child could be made or it did not exit.
int exitStatusOfChild(const std::function<int()>& body);
