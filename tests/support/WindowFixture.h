#pragma once

// What the window tests over real models share: the main window's view in
// a window of its own, the pool its cleanup batches run on, and the steps
// that wait for them, scan a folder onto the canvas and look at the result.
// A fixture builds `view` in its own open() (its environment differs) and
// resets it first in its destructor, before what the view points at goes.

#include "collector/CleanupProgressModel.h"
#include "collector/CollectorViewModel.h"
#include "explorer/ExplorerTestSupport.h"
#include "scan/tree/ScanStore.h"
#include "support/ScriptedAuthenticator.h"
#include "ui/charts/TreemapCanvasView.h"
#include "ui/collector/PurgeConfirmationSheet.h"
#include "ui/kit/Motion.h"
#include "ui/window/ExplorerCanvasContent.h"
#include "ui/window/MainExplorerView.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QThreadPool>
#include <QWidget>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>

namespace brackwyn::testing {

class WindowFixture : public ExplorerTest {
protected:
    WindowFixture()
    {
        Motion::setReduceMotion(true);
        openDataFolder();
        ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
        ::mkdir(xdg.c_str(), 0700);
    }
    ~WindowFixture() override
    {
        view.reset();
        window.reset();
        batchPool.waitForDone();
        Motion::setReduceMotion(false);
    }

    void settleView()
    {
        settle();
        for (int i = 0; i < 3; ++i) {
            // A batch held at a test's gate is not waited for.
            if (!batchHeld) batchPool.waitForDone();
            QCoreApplication::processEvents();
            QCoreApplication::sendPostedEvents();
        }
    }

    // Scans `folder` and waits until the canvas shows it.
    void scanOntoCanvas(const std::string& folder)
    {
        model->scanFolder(folder);
        const ScanTarget target = ScanTarget::folder(folder);
        ASSERT_TRUE(waitFor([&] { return session->states().contains(target); }));
        ASSERT_TRUE(waitFor([&] { return session->runningTargets().empty(); }));
        ASSERT_TRUE(waitFor([&] {
            settleView();
            return model->loadState() == FolderLoadState::ready && view->canvas()->treemap();
        }));
    }

    // The tile named `name` on the canvas.
    std::optional<DiskNode> tile(const std::string& name)
    {
        if (!view->canvas()->treemap()) return std::nullopt;
        const DiskNode& root = view->canvas()->treemap()->rootNode();
        if (!root.children()) return std::nullopt;
        for (const DiskNode& child : *root.children())
            if (child.name() == name) return child;
        return std::nullopt;
    }

    // Whether the scan of `folder` still holds `path`.
    bool mapped(const std::string& folder, const std::string& path)
    {
        const TargetState* state = session->states().find(ScanTarget::folder(folder));
        if (!state || !state->completeStore) return false;
        const ScanStore& store = *state->completeStore;
        return store.tree().nodeID(path, store.rootPath()).has_value();
    }

    // The node at `path` of the scan of `folder`; the test fails when the
    // scan does not hold it.
    DiskNode mappedNode(const std::string& folder, const std::string& path)
    {
        const TargetState* state = session->states().find(ScanTarget::folder(folder));
        const std::string name(path.substr(path.rfind('/') + 1));
        if (!state || !state->completeStore) {
            ADD_FAILURE() << "no map";
            return DiskNode::item(path, name);
        }
        const ScanStore& store = *state->completeStore;
        const std::optional<NodeID> id = store.tree().nodeID(path, store.rootPath());
        if (!id) {
            ADD_FAILURE() << "not on the map: " << path;
            return DiskNode::item(path, name);
        }
        return store.tree().diskNode(*id, store.rootPath(), 0, 0);
    }

    // Opens the window on the model made before, with `services` and
    // `preflight`, scans `folder` onto its canvas and waits for its
    // highlights.
    MainExplorerView& openAndScan(const std::string& folder, AppEnvironment* services, AccessPreflight* preflight)
    {
        window = std::make_unique<QWidget>();
        view = std::make_unique<MainExplorerView>(*model, collector, nullptr, windowEnvironment(services, preflight),
                                                  window.get());
        view->resize(1400, 800);
        window->resize(1400, 800);
        window->show();
        settleView();
        scanOntoCanvas(folder);
        EXPECT_TRUE(waitFor([&] {
            settleView();
            return !model->isComputingHighlights() && !model->highlightReport().found().empty();
        }));
        return *view;
    }

    // The paths of the Collector's items.
    std::set<std::string> stagedPaths() const
    {
        std::set<std::string> paths;
        for (const StagedItem& item : collector.stagedItems()) paths.emplace(item.node.path());
        return paths;
    }

    // What every window of these tests is given: the services and the
    // preflight, no running applications, the fixture's batch pool, and
    // "Show in Files" answered at once.
    MainExplorerEnvironment windowEnvironment(AppEnvironment* services, AccessPreflight* preflight)
    {
        MainExplorerEnvironment environment;
        environment.services = services;
        environment.preflight = preflight;
        environment.runningAppPaths = [] { return std::unordered_set<std::string>{}; };
        environment.batchPool = &batchPool;
        environment.reveal = [](const DiskNode&) {};
        return environment;
    }

    PurgeConfirmationSheet* sheet()
    {
        settleView();
        return qobject_cast<PurgeConfirmationSheet*>(view->presentedDialog());
    }

    // Confirms the presented confirmation sheet, lets `authenticator`
    // authenticate the owner, and waits until the removal has ended.
    void confirmAndAuthenticate(PurgeConfirmationSheet* s, ScriptedAuthenticator& authenticator)
    {
        s->confirmButton()->click();
        ASSERT_TRUE(waitFor([&] {
            settleView();
            return !authenticator.pending.empty();
        }));
        authenticator.answer(ScriptedAuthenticator::Outcome::authenticated);
        ASSERT_TRUE(waitFor([&] {
            settleView();
            return !view->cleanupOperation().isRunning() && collector.lastPurgeSummary().has_value();
        }));
    }

    std::string xdg = data.file("xdg");
    QThreadPool batchPool;
    bool batchHeld = false;
    CollectorViewModel collector;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<MainExplorerView> view;
};

}  // namespace brackwyn::testing
