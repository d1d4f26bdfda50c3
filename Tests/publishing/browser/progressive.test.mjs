// The page draws its first chart from the few records in front of the viewer, before the
// browser has the data element with all of them; what a visitor does meanwhile comes out as it
// would with every record in. The page is served with its data element held back until the test
// lets it go.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { browserForTests, card, cards, fixture, foreignElements, makePage, navState, open, serveHeld } from './support.mjs';

const shared = browserForTests();
const family = fixture('family.gramps');

// Opens `fileUrl` with its data element held back; `body` gets the page and the release.
async function whileHeld(fileUrl, body) {
    const server = await serveHeld(fileUrl);
    const session = await open(shared.browser, server.url, { waitUntil: 'commit' });
    try {
        await session.page.waitForSelector('.person-card');
        assert.equal(await session.page.evaluate(() => document.getElementById('peopleData')), null,
            'the chart is drawn before the data element is there');
        await body(session.page, async () => {
            server.release();
            await session.page.waitForLoadState('load');
        });
        assert.deepEqual(session.problems, []);
    } finally {
        await session.close();
        await server.close();
    }
}

async function loadedCards(fileUrl) {
    const session = await open(shared.browser, fileUrl);
    try {
        return await cards(session.page);
    } finally {
        await session.close();
    }
}

const searchItems = (page) => page.$$eval('#searchDropdown .search-item', (found) => found.map((item) => item.textContent));
const drawerButtons = (page, section) => page.$$eval(section + ' .rel-btn', (buttons) =>
    buttons.map((button) => button.children[0].textContent + ' ' + button.children[1].textContent));

test('the first chart is complete before the data arrives and is kept when it does', async () => {
    const url = makePage('held-chart', family, ['--focus', '_R', '--generations', '3']);
    const expected = await loadedCards(url);
    assert.equal(expected.length, 7);
    await whileHeld(url, async (page, release) => {
        // Cards, positions, dates and expand buttons exactly as on the loaded page.
        assert.deepEqual(await cards(page), expected);
        assert.deepEqual(await navState(page), { back: false, home: false, trail: ['[Robin Root]'] });
        await page.evaluate(() => { window.firstCards = [...document.querySelectorAll('.person-card')]; });

        // A search typed now is answered from every record once they are in, never "No persons found".
        await page.fill('#searchInput', 'QUESTER');
        assert.equal(await page.isVisible('#searchDropdown'), false);
        await release();
        await page.waitForSelector('#searchDropdown .search-item');
        const hits = await searchItems(page);
        assert.equal(hits.length, 10);
        assert.equal(hits[0], 'Ada Quester (* 1801   \u271D 1870)');

        // The chart needed nothing more: its cards are the ones drawn first.
        assert.equal(await page.evaluate(() =>
            window.firstCards.every((element) => element.isConnected) &&
            document.querySelectorAll('.person-card').length === window.firstCards.length), true);
        assert.deepEqual(await cards(page), expected);
    });
});

test('a drawer and a chart opened before the data arrives are completed by it', async () => {
    const url = makePage('held-moves', family, ['--focus', '_R', '--generations', '3']);
    await whileHeld(url, async (page, release) => {
        // The drawer of the root: its parents are among the first records, its partner and child not yet.
        await card(page, 'Root Robin').click();
        assert.equal(await page.textContent('#dName'), 'Robin Root');
        assert.deepEqual(await drawerButtons(page, '#dParents'), ['Father Frank Root', 'Mother Mary Stone']);
        assert.deepEqual(await drawerButtons(page, '#dChildren'), []);
        // A search typed with the drawer open waits too.
        await page.fill('#searchInput', 'i0105');
        await release();
        assert.deepEqual(await drawerButtons(page, '#dChildren'), ['Child Chris Root']);
        assert.deepEqual(await drawerButtons(page, '#dSpouses'), ['Civil Union Samantha Lake']);
        assert.deepEqual(await searchItems(page), ['Fay Quester (* 1801   \u271D 1870)']);
    });

    await whileHeld(url, async (page, release) => {
        // Expanding a grandparent whose parents are not among the first records yet.
        await card(page, 'Root George').locator('.btn-expand-gen').click();
        assert.deepEqual((await cards(page)).map((c) => c.name), ['Root George']);
        await release();
        assert.deepEqual((await cards(page)).map((c) => c.name), ['Root Albert', 'Moss Alice', 'Root George']);
        assert.deepEqual(await navState(page), { back: true, home: true, trail: ['Robin Root', '[George Root]'] });
    });

    // A search cleared before the data came shows nothing when it comes.
    await whileHeld(url, async (page, release) => {
        await page.fill('#searchInput', 'quester');
        await page.fill('#searchInput', '');
        await release();
        assert.equal(await page.isVisible('#searchDropdown'), false);
    });
});

test('probes in names stay text before and after the data arrives', async () => {
    const url = makePage('held-probes', fixture('probes.gramps'), ['--generations', '2']);
    await whileHeld(url, async (page, release) => {
        assert.match((await cards(page)).at(-1).name, /^Probe <img src=x onerror=/);
        assert.deepEqual(await foreignElements(page), { found: [], scripts: 1, probe: null });
        await page.fill('#searchInput', 'probe');
        await release();
        await page.waitForSelector('#searchDropdown .search-item[data-handle]');
        await page.locator('#searchDropdown .search-item[data-handle]').first().click();
        assert.match(await page.textContent('#dName'), /<img src=x onerror=/);
        await page.waitForTimeout(200);  // let any smuggled onerror handler fire
        assert.deepEqual(await foreignElements(page), { found: [], scripts: 3, probe: null });
    });
});
