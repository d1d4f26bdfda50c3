// Opens the website page of a large synthetic tree in Debian's Chromium and measures how long
// the first cards take to show, how long until every record is read (the page's load event,
// after its last script took them in), and how long a search keystroke then takes to answer.
//
//   node bench/website_browser.mjs WEBSITE_PAGE_PROGRAM [PEOPLE] [RUNS]
//
// Uses the playwright-core of Tests/publishing/browser (run its npm ci first, or the browser
// tests once); the browser is /usr/bin/chromium (or $CHROMIUM_PATH). Prints each run and the
// medians. Goals: first cards under 2 s, a keystroke under 100 ms, for 100,000 people.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, '..', 'Tests', 'publishing', 'browser', 'package.json'));
const { chromium } = require('playwright-core');

const [tool, peopleArgument = '100000', runsArgument = '5'] = process.argv.slice(2);
if (!tool) {
    console.error('usage: node bench/website_browser.mjs WEBSITE_PAGE_PROGRAM [PEOPLE] [RUNS]');
    process.exit(2);
}
const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'website-bench-'));
const file = path.join(folder, 'page.html');
execFileSync(tool, ['--people', peopleArgument, '--seed', '20240601', '--out', file]);
console.log(`page of ${peopleArgument} people: ${(fs.statSync(file).size / 1e6).toFixed(1)} MB`);

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
    args: ['--no-sandbox'],
});
const firstCards = [];
const allRecords = [];
const keystrokes = [];
try {
    for (let run = 0; run < Number(runsArgument); run += 1) {
        const page = await browser.newPage();
        const start = Date.now();
        await page.goto(pathToFileURL(file).href, { waitUntil: 'commit', timeout: 120000 });
        await page.waitForSelector('.person-card', { timeout: 120000 });
        firstCards.push(Date.now() - start);
        await page.waitForLoadState('load', { timeout: 120000 });
        allRecords.push(Date.now() - start);
        // Each keystroke as a visitor types: from the input event to the next frame.
        const times = [];
        for (const query of ['m', 'ma', 'mar', 'mari', 'zzq']) {
            await page.focus('#searchInput');
            times.push(await page.evaluate(async (text) => {
                const input = document.getElementById('searchInput');
                input.value = text;
                const begin = performance.now();
                input.dispatchEvent(new Event('input'));
                await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
                return performance.now() - begin;
            }, query));
        }
        keystrokes.push(...times);
        console.log(`run ${run + 1}: first cards ${firstCards.at(-1)} ms, all records ${allRecords.at(-1)} ms, ` +
            `keystrokes ${times.map((t) => t.toFixed(1)).join(' ')} ms`);
        await page.close();
    }
} finally {
    await browser.close();
    fs.rmSync(folder, { recursive: true, force: true });
}
console.log(`median first cards ${median(firstCards)} ms, median all records ${median(allRecords)} ms, ` +
    `median keystroke ${median(keystrokes).toFixed(1)} ms, ` +
    `slowest keystroke ${Math.max(...keystrokes).toFixed(1)} ms`);
