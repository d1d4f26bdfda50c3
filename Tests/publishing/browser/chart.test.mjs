// The chart, the trail, the drawer and the search of an exported family tree.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { card, cards, fixture, launch, makePage, navState, open } from './support.mjs';

const family = fixture('family.gramps');
let browser;

before(async () => {
    browser = await launch();
});
after(async () => {
    await browser?.close();
});

async function withPage(url, body) {
    const session = await open(browser, url);
    try {
        await body(session.page);
        assert.deepEqual(session.problems, []);
    } finally {
        await session.close();
    }
}

test('four generations: cards in place, expand buttons where ancestors go on', async () => {
    const url = makePage('three-generations', family, ['--focus', '_R', '--generations', '3']);
    await withPage(url, async (page) => {
        const shown = await cards(page);
        // Ancestors first, the root last; father's line above mother's.
        assert.deepEqual(shown.map((c) => c.name), [
            'Root George', 'Hill Grace', 'Root Frank', 'Stone Henry', 'Vale Helen', 'Stone Mary', 'Root Robin',
        ]);
        assert.deepEqual(shown.filter((c) => c.root).map((c) => c.name), ['Root Robin']);
        // Only grandparents with recorded parents can be expanded.
        assert.deepEqual(shown.filter((c) => c.expand !== null).map((c) => [c.name, c.expand]), [
            ['Root George', 'Show next 3 generations from George Root'],
            ['Vale Helen', 'Show next 3 generations from Helen Vale'],
        ]);
        assert.deepEqual(shown.map((c) => c.left), ['710px', '710px', '380px', '710px', '710px', '380px', '50px']);
        assert.equal(shown.at(-1).dates, '* 04.03.1950   \u271D 06.05.2020');
        assert.deepEqual(await navState(page), { back: false, home: false, trail: ['[Robin Root]'] });
    });

    const all = makePage('four-generations', family, ['--focus', '_R', '--generations', '4']);
    await withPage(all, async (page) => {
        const shown = await cards(page);
        assert.equal(shown.length, 11);
        assert.deepEqual(shown.filter((c) => c.expand !== null), []);
        assert.equal(await page.locator('#edgesLayer path.edge-line').count(), 10);
        assert.equal(await page.locator('#edgesLayer circle.edge-dot').count(), 10);
    });
});

test('two generations: the child sits midway between its parents', async () => {
    const url = makePage('two-generations', family, ['--focus', '_R', '--generations', '2']);
    await withPage(url, async (page) => {
        const shown = await cards(page);
        assert.deepEqual(shown.map((c) => [c.name, c.left, c.top]), [
            ['Root Frank', '380px', '50px'], ['Stone Mary', '380px', '148px'], ['Root Robin', '50px', '99px'],
        ]);
        const stage = await page.$eval('#treeStage', (element) => [element.style.width, element.style.height]);
        assert.deepEqual(stage, ['720px', '480px']);
    });
});

test('expand, back, home, the trail and the drawer move the chart', async () => {
    const url = makePage('navigation', family, ['--focus', '_R', '--generations', '3']);
    await withPage(url, async (page) => {
        await card(page, 'Root George').locator('.btn-expand-gen').click();
        assert.deepEqual(await navState(page), { back: true, home: true, trail: ['Robin Root', '[George Root]'] });
        assert.deepEqual((await cards(page)).map((c) => c.name), ['Root Albert', 'Moss Alice', 'Root George']);
        assert.equal(await page.isVisible('#modalOverlay'), false, 'expanding opens no drawer');

        await page.click('#btnBack');
        assert.deepEqual(await navState(page), { back: false, home: true, trail: ['[Robin Root]'] });
        assert.equal((await cards(page)).at(-1).name, 'Root Robin');

        // A → B by the drawer, B → C by expanding; back to B; C again finds C in the trail.
        await card(page, 'Root Frank').click();
        await page.click('#btnMakeRoot');
        assert.equal(await page.isVisible('#modalOverlay'), false);
        await card(page, 'Root Albert').click();
        await page.click('#drawerClose');
        assert.deepEqual(await navState(page), { back: true, home: true, trail: ['Robin Root', '[Frank Root]'] });
        await card(page, 'Root George').click();
        await page.click('#btnMakeRoot');
        await page.click('#btnBack');
        assert.deepEqual((await navState(page)).trail, ['Robin Root', '[Frank Root]']);
        await card(page, 'Root George').click();
        await page.click('#btnMakeRoot');
        assert.deepEqual((await navState(page)).trail, ['Robin Root', 'Frank Root', '[George Root]']);

        // A crumb cuts the trail after itself; the current crumb does nothing.
        await page.locator('#breadcrumbs .crumb.current').click();
        assert.deepEqual((await navState(page)).trail, ['Robin Root', 'Frank Root', '[George Root]']);
        await page.locator('#breadcrumbs .crumb', { hasText: 'Frank Root' }).click();
        assert.deepEqual(await navState(page), { back: true, home: true, trail: ['Robin Root', '[Frank Root]'] });

        await page.click('#btnHome');
        assert.deepEqual(await navState(page), { back: false, home: false, trail: ['[Robin Root]'] });
    });
});

test('the drawer shows a person and walks to relatives', async () => {
    const url = makePage('drawer', family, ['--focus', '_R', '--generations', '3']);
    await withPage(url, async (page) => {
        await card(page, 'Root Robin').click();
        assert.equal(await page.isVisible('#detailDrawer'), true);
        assert.equal(await page.textContent('#dName'), 'Robin Root');
        assert.equal(await page.textContent('#dMeta'), 'ID: I0001 \u00B7 Male');
        assert.equal(await page.textContent('#dAvatar'), '\u2642');
        assert.deepEqual(await page.$$eval('#dEvents .event-item', (rows) => rows.map((row) => row.textContent)), [
            '* Birth: 04.03.1950 (Springfield)', '\u271D Death: 06.05.2020',
        ]);
        const roles = (selector) => page.$$eval(selector + ' .rel-btn', (buttons) =>
            buttons.map((button) => [...button.children].map((part) => part.textContent)));
        assert.deepEqual(await roles('#dParents'), [
            ['Father', 'Frank Root', '* 1920   \u271D 1990'], ['Mother', 'Mary Stone', '* 1922   \u271D 1995'],
        ]);
        assert.deepEqual(await roles('#dSpouses'), [['Civil Union', 'Samantha Lake', '* 1952   \u271D 2018']]);
        assert.equal(await page.$eval('#dSpouses .rel-role', (role) => getComputedStyle(role).textTransform), 'uppercase');
        assert.deepEqual(await roles('#dChildren'), [['Child', 'Chris Root', '* 2015']]);
        assert.equal(await page.isVisible('#dNotesSection'), true);
        assert.equal(await page.textContent('#dNotes'), 'Robin kept the family bible.');

        // A relative opens in place; a person without notes hides the section.
        await page.locator('#dChildren .rel-btn').click();
        assert.equal(await page.textContent('#dName'), 'Chris Root');
        assert.equal(await page.textContent('#dMeta'), 'ID: I0013 \u00B7 Unknown');
        assert.equal(await page.isVisible('#dNotesSection'), false);
        assert.equal(await page.textContent('#dChildren'), 'No children recorded.');
        assert.equal(await page.textContent('#dSpouses'), 'No spouse or partner recorded.');
        assert.equal((await cards(page)).at(-1).name, 'Root Robin', 'the chart stays');

        await page.mouse.click(20, 450);  // the overlay, outside the drawer
        assert.equal(await page.isVisible('#modalOverlay'), false);
        await card(page, 'Root George').click();
        assert.equal(await page.textContent('#dEvents'), '* Birth: 1890\u271D Death: 1960');
        assert.equal(await page.textContent('#dParents'), 'FatherAlbert Root* 1860   \u271D 1930MotherAlice Moss* 1862   \u271D 1935');
    });
});

test('search lists at most ten people and opens the one chosen', async () => {
    const url = makePage('search', family, ['--focus', '_R']);
    await withPage(url, async (page) => {
        const items = () => page.$$eval('#searchDropdown .search-item', (found) => found.map((item) => item.textContent));
        await page.fill('#searchInput', 'QUESTER');
        assert.equal(await page.isVisible('#searchDropdown'), true);
        const hits = await items();
        assert.equal(hits.length, 10);
        assert.equal(hits[0], 'Ada Quester (* 1801   \u271D 1870)');

        await page.fill('#searchInput', 'nobody at all');
        assert.deepEqual(await items(), ['No persons found']);
        await page.fill('#searchInput', '   ');
        assert.equal(await page.isVisible('#searchDropdown'), false);

        await page.fill('#searchInput', 'i0105');
        assert.deepEqual(await items(), ['Fay Quester (* 1801   \u271D 1870)']);
        await page.click('#searchDropdown .search-item');
        assert.equal(await page.inputValue('#searchInput'), '');
        assert.equal(await page.isVisible('#searchDropdown'), false);
        assert.equal(await page.textContent('#dName'), 'Fay Quester');
        assert.equal((await cards(page)).at(-1).name, 'Root Robin', 'the chart stays');
        await page.click('#drawerClose');

        await page.fill('#searchInput', 'root');
        assert.equal(await page.isVisible('#searchDropdown'), true);
        await page.click('h1');
        assert.equal(await page.isVisible('#searchDropdown'), false);
    });
});

test('an anonymised person shows only what may be published', async () => {
    const url = makePage('anonymised', family, ['--focus', '_R', '--privacy', 'Anonymize living people']);
    await withPage(url, async (page) => {
        assert.match(await page.textContent('footer'),
            /Out of respect for privacy, 1 person who may still be living are shown without personal details on this page\./);
        await card(page, 'Root Robin').click();
        assert.deepEqual(await page.$$eval('#dChildren .rel-btn div', (parts) => parts.map((part) => part.textContent)),
            ['Child', 'Living person', 'details withheld']);
        await page.locator('#dChildren .rel-btn').click();
        assert.equal(await page.textContent('#dName'), 'Living person');
        assert.equal(await page.textContent('#dMeta'), 'ID:  \u00B7 Unknown');
        assert.equal(await page.textContent('#dAvatar'), '?');
        assert.equal(await page.textContent('#dEvents'), 'No events recorded.');
        assert.equal(await page.isVisible('#dNotesSection'), false);
        await page.click('#drawerClose');

        // Found by the name shown, never by the withheld one.
        await page.fill('#searchInput', 'chris');
        assert.deepEqual(await page.$$eval('#searchDropdown .search-item', (found) => found.map((item) => item.textContent)),
            ['No persons found']);
        await page.fill('#searchInput', 'living');
        assert.deepEqual(await page.$$eval('#searchDropdown .search-item', (found) => found.map((item) => item.textContent)),
            ['Living person (details withheld)']);
    });
});
