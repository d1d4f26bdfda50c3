// Opens a page the program exported in Debian's Chromium and checks that it shows the tree of
// the expected person: the root card carries the name, the page roots at the handle, and the
// page ran without errors or requests that leave the file. Keeps a picture of the page.
// Usage: node exported-page.mjs PAGE ROOT_HANDLE "SURNAME FIRSTNAME" PICTURE.png
import assert from 'node:assert/strict';
import { pathToFileURL } from 'node:url';

import { chromium } from 'playwright-core';

const [pagePath, rootHandle, rootName, picture] = process.argv.slice(2);
if (!picture) throw new Error('usage: exported-page.mjs PAGE ROOT_HANDLE NAME PICTURE');

const browser = await chromium.launch({
    executablePath: process.env.CHROMIUM_PATH || '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu'],
});
try {
    const context = await browser.newContext({ viewport: { width: 1400, height: 900 } });
    const problems = [];
    await context.route((address) => address.protocol !== 'file:', async (route) => {
        problems.push('request: ' + route.request().url());
        await route.abort();
    });
    const page = await context.newPage();
    page.on('pageerror', (error) => problems.push('uncaught: ' + error.message));
    page.on('console', (message) => {
        if (message.type() === 'error') problems.push('console error: ' + message.text());
    });
    await page.goto(pathToFileURL(pagePath).href);
    const root = await page.waitForSelector('#cardsLayer .person-card.is-root .card-name');
    assert.equal((await root.textContent()).trim(), rootName);
    assert.equal(await page.evaluate(() => INITIAL_ROOT_HANDLE), rootHandle);
    assert.ok((await page.$$('#cardsLayer .person-card')).length > 1, 'the chart shows relatives too');
    await page.screenshot({ path: picture });
    assert.deepEqual(problems, []);
    console.log('exported page shows ' + rootName);
} finally {
    await browser.close();
}
