#pragma once

// The coordinator as the application runs it: the live data source over a
// view of the main window's scan (with the main thread's Qt scheduler),
// the answering model the settings and the local model server call for,
// the system clock, the chat history in the person's data folder, and
// usage events through the analytics manager.

#include "assistant/coordinator/AgentCoordinator.h"
#include "assistant/facts/AgentScanView.h"
#include "config/AgentConfig.h"

#include <QObject>

namespace brackwyn {

// Made on the main thread; a child of `parent`. A view whose functions are
// empty is a window without a scan: the assistant then has facts from the
// disk alone.
AgentCoordinator* makeLiveAgentCoordinator(AgentConfig config, AgentScanView view, QObject* parent);

}  // namespace brackwyn
