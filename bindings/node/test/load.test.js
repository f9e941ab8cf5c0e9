// SPDX-License-Identifier: MIT
// Which library file is loaded. A file of its own: a process loads zolt once.
'use strict';

const test = require('node:test');
const assert = require('node:assert/strict');
const zolt = require('..');

// A shared library every system has, without zolt's functions.
const notZolt = process.platform === 'win32' ? 'kernel32.dll' : 'libc.so.6';

test('a refused file is let go, and a good one loads after it', () => {
    const good = process.env.ZOLT_LIBRARY ?? require('../lib/native').candidates()[0];
    for (let attempt = 0; attempt < 2; ++attempt)
        assert.throws(() => zolt.loadLibrary(notZolt),
                      { code: 'ZOLT_NO_LIBRARY', message: /ZOLT_ScanInterface/ });
    assert.equal(zolt.loadLibrary(good), good);
    assert.ok(zolt.scanSync() > 0);
    // The process keeps the library it loaded.
    assert.throws(() => zolt.loadLibrary(notZolt), /already loaded/);
    assert.equal(zolt.loadLibrary(), good);
});
