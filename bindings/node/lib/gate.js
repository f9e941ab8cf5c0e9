// SPDX-License-Identifier: MIT
// The library's thread rule, kept for the caller. Commands on different boards
// may run at once on koffi's worker threads; scan, open and close change the
// library's table of open boards and run alone, with no command running.
// Async calls wait their turn in order; a synchronous call, which would block
// the only thread that could end the conflict, throws instead.
'use strict';

class Gate {
    constructor() {
        this.commands = 0;
        this.exclusive = false;
        this.waiting = [];
    }

    canRun(kind) {
        return kind === 'shared' ? !this.exclusive : !this.exclusive && this.commands === 0;
    }

    enter(kind) {
        if (kind === 'shared') this.commands += 1;
        else this.exclusive = true;
    }

    leave(kind) {
        if (kind === 'shared') this.commands -= 1;
        else this.exclusive = false;
        // First come, first served: a waiting scan/open/close holds back later commands.
        while (this.waiting.length > 0 && this.canRun(this.waiting[0].kind)) {
            const next = this.waiting.shift();
            this.enter(next.kind);
            next.start();
        }
    }

    // Runs start() (which returns a Promise) when its kind may run.
    run(kind, start) {
        return new Promise((resolve, reject) => {
            // The gate is left before the caller hears of the end, so that a
            // synchronous call made right after an await finds it free.
            const go = () => new Promise((started) => started(start())).then(
                (value) => { this.leave(kind); resolve(value); },
                (error) => { this.leave(kind); reject(error); });
            if (this.waiting.length === 0 && this.canRun(kind)) {
                this.enter(kind);
                go();
            } else {
                this.waiting.push({ kind, start: go });
            }
        });
    }

    runSync(kind, call) {
        if (this.waiting.length > 0 || !this.canRun(kind)) {
            const error = new Error(kind === 'shared'
                ? 'zolt: a scan, open or close is running; await it first'
                : 'zolt: commands are running; await them before scan, open or close');
            error.code = 'ZOLT_BUSY';
            throw error;
        }
        this.enter(kind);
        try {
            return call();
        } finally {
            this.leave(kind);
        }
    }
}

module.exports = { Gate };
