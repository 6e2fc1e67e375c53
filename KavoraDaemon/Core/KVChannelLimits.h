#pragma once
#include <QtGlobal>

#include <sys/resource.h>

// How much of the daemon one peer, and all peers together, may hold on the
// command channel. Any user of the machine may connect, so every resource a
// connection takes is bounded before the daemon spends it: descriptors (a
// limit per uid and one in all, well below the process's descriptor limit,
// so the daemon's own files, databases and children always find one),
// memory (a small frame before the connection is bound, a bounded buffer
// while its sign-in is checked, a bounded backlog of what it has not read)
// and time (a connection that has not bound itself soon is closed).
struct KVChannelLimits
{
    // Connections of one user other than root (peers whose owner is
    // unknown count as one user). Root's programs are not counted here:
    // root may do anything on the machine already, and its own tools and
    // tests hold many connections at once; they count in the total.
    int perUser = 16;
    // Connections in all.
    int total = 256;
    // A connection that has not bound itself (by its ping) in this time is
    // closed; one whose sign-in is being checked waits for the answer.
    int bindTimeoutMs = 5000;
    // The largest frame body before the binding: a ping or a proxy request
    // is a few hundred bytes.
    quint64 unboundBodyBytes = 64 * 1024;
    // What the daemon reads ahead of the frame it handles: while a sign-in
    // check runs nothing more is read, and the kernel's flow control holds
    // the peer back.
    qint64 readAheadBytes = 64 * 1024;
    // What the daemon holds unsent for one peer (answers, progress) before
    // it gives up on it: a peer that asks and never reads would otherwise
    // make the daemon buffer without end. A client that reads, however
    // slowly, stays far below it.
    qint64 unsentBytes = 32 * 1024 * 1024;

    // The limits for a process that may open this many descriptors: a
    // quarter of them for the channel, at least 32 and at most 1,024.
    static KVChannelLimits forDescriptorLimit(rlim_t descriptors);
    // The same for this process's soft limit as it stands.
    static KVChannelLimits forThisProcess();
    // Raises the process's soft descriptor limit to its hard limit (the
    // service unit sets both; a start by hand has the shell's); the soft
    // limit then in force.
    static rlim_t raiseDescriptorLimit();
};
