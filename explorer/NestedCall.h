#pragma once

// Marks the extent of a traced operation of the explorer on the calling
// thread. The model tells its trace only of the outermost one, so the trace
// shows what a caller started, not what those operations went on to call
// (a report reset recomputing the selection, a close inside a request).

namespace brackwyn {

class NestedCall {
public:
    NestedCall() : outermost_(depth()++ == 0) {}
    ~NestedCall() { --depth(); }
    NestedCall(const NestedCall&) = delete;
    NestedCall& operator=(const NestedCall&) = delete;

    bool isOutermost() const { return outermost_; }

private:
    static int& depth()
    {
        thread_local int value = 0;
        return value;
    }
    bool outermost_;
};

}  // namespace brackwyn
