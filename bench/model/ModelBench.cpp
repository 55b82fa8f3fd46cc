// Micro benchmarks of the model's per-item work: the item kind a scan works
// out for every file, and the deep equality and hash of a projected tree.

#include "model/DiskNode.h"
#include "model/FileKind.h"
#include "model/ItemKind.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace brackwyn;

namespace {

// Pairs each stem with each extension: 8 stems times 11 extensions give 88 names. The two empty
// extensions leave the stem bare, so "Makefile" and ".bashrc" also occur as they are, twice each.
std::vector<std::string> sampleNames()
{
    const char* stems[] = {"IMG_2041", "report-final", "index", "libfoo", ".bashrc", "Makefile", "notes", "model"};
    const char* extensions[] = {".JPG", ".pdf", ".js", ".a", "", "", ".md", ".safetensors", ".tar.gz", ".mp3", ".cpp"};
    std::vector<std::string> names;
    for (const char* stem : stems)
        for (const char* extension : extensions) names.push_back(std::string(stem) + extension);
    return names;
}

void BM_ItemKindFromName(benchmark::State& state)
{
    const std::vector<std::string> names = sampleNames();
    for (auto _ : state) {
        // The sum makes every result count towards a value that DoNotOptimize keeps alive; without
        // it the compiler could drop the calls. Unsigned arithmetic may wrap harmlessly, as the
        // total itself is never read.
        unsigned sum = 0;
        for (const std::string& name : names) sum += ItemKind::fromName(name).rawValue;
        benchmark::DoNotOptimize(sum);
    }
    // One iteration handles the whole list, so the rate is per name, not per pass over the 88.
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
}
BENCHMARK(BM_ItemKindFromName);

void BM_ClassifyFileKind(benchmark::State& state)
{
    const std::vector<std::string> names = sampleNames();
    for (auto _ : state) {
        int found = 0;
        for (const std::string& name : names) found += classifyFileKind(name).has_value();
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
}
BENCHMARK(BM_ClassifyFileKind);

// A projection-sized tree: 40 folders of 50 files.
DiskNode projectedTree()
{
    DiskNode::Children folders;
    for (int f = 0; f < 40; ++f) {
        const std::string folder = "/Users/ann/Projects/folder-" + std::to_string(f);
        DiskNode::Children files;
        for (int i = 0; i < 50; ++i) {
            const std::string name = "file-" + std::to_string(i) + ".txt";
            // Sizes run from 0 to 49 * 4096 = 200,704, so siblings differ in size as well as in
            // name.
            files.push_back(DiskNode::item(folder + "/" + name, name).setSize(i * 4096));
        }
        // The count of 50 has to match the inner loop's bound. Moving the list is fine because
        // `files` is declared afresh for each folder.
        folders.push_back(DiskNode::item(folder, "folder-" + std::to_string(f))
                              .setIsDirectory(true)
                              .setFileCount(50)
                              .setChildren(std::move(files)));
    }
    DiskNode root = DiskNode::item("/Users/ann/Projects", "Projects");
    root.setIsDirectory(true).setChildren(std::move(folders));
    return root;
}

void BM_DiskNodeDeepEquality(benchmark::State& state)
{
    const DiskNode a = projectedTree();
    const DiskNode b = projectedTree();  // separate lists: a full walk
    // Both trees have the same content, so no early mismatch can cut the comparison short.
    for (auto _ : state) benchmark::DoNotOptimize(a == b);
    // Counts the nodes of one tree, so an item is a compared pair.
    state.SetItemsProcessed(state.iterations() * a.subtreeNodeCount());
}
BENCHMARK(BM_DiskNodeDeepEquality);

void BM_DiskNodeDeepHash(benchmark::State& state)
{
    const DiskNode a = projectedTree();
    for (auto _ : state) benchmark::DoNotOptimize(a.hashValue());
    state.SetItemsProcessed(state.iterations() * a.subtreeNodeCount());
}
BENCHMARK(BM_DiskNodeDeepHash);

void BM_DiskNodeBuildFile(benchmark::State& state)
{
    const std::string path = "/Users/ann/Projects/folder-1/some-longer-file-name.txt";
    for (auto _ : state) {
        // The node is built and destroyed inside the loop, so the time covers both; the path
        // string is made once, outside it.
        DiskNode node = DiskNode::item(path, "some-longer-file-name.txt");
        node.setSize(4096).setFileCount(std::nullopt);
        benchmark::DoNotOptimize(node);
    }
}
BENCHMARK(BM_DiskNodeBuildFile);

}  // namespace

// Defines main, so it must stay outside the unnamed namespace.
BENCHMARK_MAIN();
