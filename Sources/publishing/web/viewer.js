/* The viewer of an exported family tree: draws an ancestor chart from the embedded person
   records and lets the visitor walk the tree, open a person's details and search.
   The page defines PEOPLE, INITIAL_ROOT_HANDLE and GENERATIONS_PER_VIEW in front of this
   script. PEOPLE at first holds only the records the first chart reads (the root and the
   ancestors it shows), so the chart is drawn before the browser has read a large tree. All
   records, in their order, follow in the JSON element "peopleData" after this script, and the
   page's last script hands its text to receivePeople, which puts them into PEOPLE. Until then
   a search waits for them, and a chart or drawer that missed a record is drawn again when
   they are in.
   Every record text that goes into mark-up passes through escapeHtml; texts shown as plain
   element text are set through textContent. */
/* global PEOPLE, INITIAL_ROOT_HANDLE, GENERATIONS_PER_VIEW */
/* exported receivePeople */
'use strict';

const CARD_W = 240;
const CARD_H = 76;
const GAP_X = 90;
const GAP_Y = 22;
const SEARCH_LIMIT = 10;
const SVG_NS = 'http://www.w3.org/2000/svg';

// Records by handle; a later record with the same handle replaces an earlier one.
const byHandle = new Map();
function indexPeople() {
    byHandle.clear();
    for (const person of PEOPLE) {
        if (person && typeof person === 'object') byHandle.set(textOf(person.handle), person);
    }
}
indexPeople();

// Whether PEOPLE holds every record yet, and whether a lookup found no record before then.
let allPeopleIn = false;
let missedRecord = false;
// Whether the chart or the drawer last drawn missed a record that may still come.
let chartIncomplete = false;
let drawerIncomplete = false;
// Whether a search was typed before every record was in.
let searchWaiting = false;

let currentRootHandle = INITIAL_ROOT_HANDLE;
let navHistory = [INITIAL_ROOT_HANDLE];
let historyIndex = 0;
let selectedPersonHandle = null;

const stageContainer = document.querySelector('.stage-container');
const treeStage = document.getElementById('treeStage');
const edgesLayer = document.getElementById('edgesLayer');
const cardsLayer = document.getElementById('cardsLayer');
const breadcrumbs = document.getElementById('breadcrumbs');
const btnBack = document.getElementById('btnBack');
const btnHome = document.getElementById('btnHome');
const modalOverlay = document.getElementById('modalOverlay');
const searchInput = document.getElementById('searchInput');
const searchDropdown = document.getElementById('searchDropdown');

// A record member as text: absent or non-text members read as empty.
function textOf(value) {
    if (value === undefined || value === null) return '';
    return typeof value === 'string' ? value : String(value);
}

function listOf(value) {
    return Array.isArray(value) ? value : [];
}

function escapeHtml(str) {
    if (str === undefined || str === null || str === '') return '';
    return String(str)
        .replace(/&/g, '&amp;')
        .replace(/</g, '&lt;')
        .replace(/>/g, '&gt;')
        .replace(/"/g, '&quot;');
}

function recordOf(handle) {
    const record = byHandle.get(textOf(handle));
    if (record === undefined && !allPeopleIn) missedRecord = true;
    return record;
}

// --- Chart --------------------------------------------------------------------------------

function renderTree(rootHandle) {
    missedRecord = false;
    drawChart(rootHandle);
    chartIncomplete = missedRecord;
}

function drawChart(rootHandle) {
    if (!recordOf(rootHandle)) return;

    cardsLayer.replaceChildren();
    edgesLayer.replaceChildren();

    const cards = [];
    const lines = [];
    const lastGeneration = GENERATIONS_PER_VIEW - 1;
    let nextLeaf = 0;

    function place(handle, generation) {
        const person = recordOf(handle);
        if (!person) return null;
        let fatherCentre = null;
        let motherCentre = null;
        if (generation < lastGeneration) {
            if (textOf(person.fatherHandle)) fatherCentre = place(person.fatherHandle, generation + 1);
            if (textOf(person.motherHandle)) motherCentre = place(person.motherHandle, generation + 1);
        }
        let centre;
        if (fatherCentre !== null && motherCentre !== null) {
            centre = (fatherCentre + motherCentre) / 2;
        } else if (fatherCentre !== null) {
            centre = fatherCentre;
        } else if (motherCentre !== null) {
            centre = motherCentre;
        } else {
            centre = nextLeaf + CARD_H / 2;
            nextLeaf += CARD_H + GAP_Y;
        }
        const left = generation * (CARD_W + GAP_X);
        cards.push({ person, generation, left, top: centre - CARD_H / 2 });
        for (const parentCentre of [fatherCentre, motherCentre]) {
            if (parentCentre === null) continue;
            lines.push({ x1: left + CARD_W, y1: centre, x2: left + CARD_W + GAP_X, y2: parentCentre });
        }
        return centre;
    }

    place(rootHandle, 0);

    const padX = 50;
    const padY = 50;
    let right = 0;
    let bottom = 0;
    for (const card of cards) {
        card.left += padX;
        card.top += padY;
        right = Math.max(right, card.left + CARD_W);
        bottom = Math.max(bottom, card.top + CARD_H);
    }
    const width = right + 100;
    const height = Math.max(480, bottom + 50);
    treeStage.style.width = width + 'px';
    treeStage.style.height = height + 'px';
    edgesLayer.setAttribute('viewBox', '0 0 ' + width + ' ' + height);

    for (const line of lines) drawLine(line.x1 + padX, line.y1 + padY, line.x2 + padX, line.y2 + padY);
    const fragment = document.createDocumentFragment();
    for (const card of cards) fragment.appendChild(makeCard(card, lastGeneration));
    cardsLayer.appendChild(fragment);

    updateBreadcrumbs();
    updateNavButtons();
}

function drawLine(x1, y1, x2, y2) {
    const middle = (x1 + x2) / 2;
    const path = document.createElementNS(SVG_NS, 'path');
    path.setAttribute('class', 'edge-line');
    path.setAttribute('d', 'M ' + x1 + ' ' + y1 + ' C ' + middle + ' ' + y1 + ', ' + middle + ' ' + y2 + ', ' + x2 + ' ' + y2);
    edgesLayer.appendChild(path);
    const dot = document.createElementNS(SVG_NS, 'circle');
    dot.setAttribute('class', 'edge-dot');
    dot.setAttribute('cx', x1);
    dot.setAttribute('cy', y1);
    dot.setAttribute('r', 2.5);
    edgesLayer.appendChild(dot);
}

function makeCard(card, lastGeneration) {
    const person = card.person;
    const element = document.createElement('div');
    element.className = card.generation === 0 ? 'person-card is-root' : 'person-card';
    element.style.left = card.left + 'px';
    element.style.top = card.top + 'px';

    const gender = textOf(person.gender) || 'U';
    const birthDate = textOf(person.birthDate);
    const dateLine = textOf(person.lifeSpan) || (birthDate ? '* ' + birthDate : '');
    let markup =
        '<div class="gender-bar gender-' + escapeHtml(gender) + '"></div>' +
        '<div class="card-name">' + escapeHtml(person.surname) + ' <span>' + escapeHtml(person.firstName) + '</span></div>' +
        '<div class="card-dates">' + escapeHtml(dateLine) + '</div>';
    const hasParent = textOf(person.fatherHandle) || textOf(person.motherHandle);
    if (card.generation === lastGeneration && hasParent) {
        const tooltip = 'Show next ' + GENERATIONS_PER_VIEW + ' generations from ' + textOf(person.fullName);
        markup += '<button class="btn-expand-gen" title="' + escapeHtml(tooltip) + '">&gt;</button>';
    }
    element.innerHTML = markup;

    const handle = textOf(person.handle);
    element.addEventListener('click', () => showDetails(handle));
    const expand = element.querySelector('.btn-expand-gen');
    if (expand) {
        expand.addEventListener('click', (event) => {
            event.stopPropagation();
            navigateTo(handle);
        });
    }
    return element;
}

// --- Navigation ---------------------------------------------------------------------------

function scrollToStart() {
    stageContainer.scrollTo({ top: 0, left: 0, behavior: 'smooth' });
}

function showRoot(handle) {
    currentRootHandle = handle;
    renderTree(handle);
}

function navigateTo(handle) {
    if (handle === currentRootHandle) return;
    const found = navHistory.indexOf(handle);
    if (found >= 0) {
        navHistory = navHistory.slice(0, found + 1);
        historyIndex = found;
    } else {
        navHistory = navHistory.slice(0, historyIndex + 1);
        navHistory.push(handle);
        historyIndex = navHistory.length - 1;
    }
    showRoot(handle);
    scrollToStart();
}

function resetToRoot() {
    navHistory = [INITIAL_ROOT_HANDLE];
    historyIndex = 0;
    showRoot(INITIAL_ROOT_HANDLE);
    scrollToStart();
}

function goBack() {
    if (historyIndex <= 0) return;
    historyIndex -= 1;
    showRoot(navHistory[historyIndex]);
}

function updateBreadcrumbs() {
    breadcrumbs.replaceChildren();
    let shown = 0;
    for (let index = 0; index <= historyIndex && index < navHistory.length; index += 1) {
        const handle = navHistory[index];
        const person = recordOf(handle);
        if (!person) continue;
        if (shown > 0) {
            const separator = document.createElement('span');
            separator.className = 'crumb-sep';
            separator.innerHTML = '&rsaquo;';
            breadcrumbs.appendChild(separator);
        }
        const crumb = document.createElement('span');
        crumb.className = index === historyIndex ? 'crumb current' : 'crumb';
        crumb.textContent = textOf(person.fullName);
        if (index !== historyIndex) {
            crumb.addEventListener('click', () => {
                navHistory = navHistory.slice(0, index + 1);
                historyIndex = index;
                showRoot(handle);
                scrollToStart();
            });
        }
        breadcrumbs.appendChild(crumb);
        shown += 1;
    }
}

function updateNavButtons() {
    btnBack.disabled = historyIndex === 0;
    btnHome.disabled = currentRootHandle === INITIAL_ROOT_HANDLE && navHistory.length <= 1;
}

// --- Drawer -------------------------------------------------------------------------------

const GENDERS = {
    M: { word: 'Male', symbol: '\u2642', colour: '#3b82f6' },
    F: { word: 'Female', symbol: '\u2640', colour: '#ec4899' },
    U: { word: 'Unknown', symbol: '?', colour: '#9ca3af' },
};

function genderOf(person) {
    const key = textOf(person.gender);
    return Object.prototype.hasOwnProperty.call(GENDERS, key) ? GENDERS[key] : GENDERS.U;
}

function placeholder(text) {
    return '<p class="placeholder">' + escapeHtml(text) + '</p>';
}

function eventIcon(type) {
    const lower = type.toLowerCase();
    if (lower.includes('birth') || lower.includes('geburt')) return '*';
    if (lower.includes('death') || lower.includes('tod')) return '\u271D';
    return '\u2022';
}

function eventMarkup(event) {
    const type = textOf(event && event.type);
    const date = textOf(event && event.date);
    const place = textOf(event && event.place);
    return '<div class="event-item"><span class="event-icon">' + eventIcon(type) + '</span> ' +
        '<div><strong>' + escapeHtml(type) + ':</strong> ' + (date ? escapeHtml(date) : 'Date unknown') +
        (place ? ' (' + escapeHtml(place) + ')' : '') + '</div></div>';
}

function addRelBtn(container, role, person) {
    const button = document.createElement('button');
    button.className = 'rel-btn';
    button.innerHTML =
        '<div class="rel-role">' + escapeHtml(role) + '</div>' +
        '<div style="font-weight: 600;">' + escapeHtml(person.fullName) + '</div>' +
        '<div style="font-size: 0.75rem; color: var(--text-muted);">' + escapeHtml(person.lifeSpan) + '</div>';
    const handle = textOf(person.handle);
    button.addEventListener('click', () => showDetails(handle));
    container.appendChild(button);
}

// One relative button per entry whose person has a record; the placeholder without entries.
function fillRelatives(containerId, entries, roleOf, emptyText) {
    const container = document.getElementById(containerId);
    container.replaceChildren();
    const list = listOf(entries);
    if (!list.length) {
        container.innerHTML = placeholder(emptyText);
        return;
    }
    for (const entry of list) {
        const relative = recordOf(entry && entry.handle);
        if (relative) addRelBtn(container, roleOf(entry), relative);
    }
}

function showDetails(handle) {
    missedRecord = false;
    if (fillDrawer(handle)) drawerIncomplete = missedRecord;
}

function fillDrawer(handle) {
    const person = recordOf(handle);
    if (!person) return false;
    selectedPersonHandle = textOf(handle);

    const gender = genderOf(person);
    document.getElementById('dName').textContent = textOf(person.fullName);
    document.getElementById('dMeta').textContent = 'ID: ' + textOf(person.id) + ' \u00B7 ' + gender.word;
    const avatar = document.getElementById('dAvatar');
    avatar.textContent = gender.symbol;
    avatar.style.background = gender.colour;

    const events = listOf(person.events);
    document.getElementById('dEvents').innerHTML =
        events.length ? events.map(eventMarkup).join('') : placeholder('No events recorded.');

    const parents = document.getElementById('dParents');
    parents.replaceChildren();
    if (textOf(person.fatherHandle) || textOf(person.motherHandle)) {
        const father = textOf(person.fatherHandle) ? recordOf(person.fatherHandle) : null;
        const mother = textOf(person.motherHandle) ? recordOf(person.motherHandle) : null;
        if (father) addRelBtn(parents, 'Father', father);
        if (mother) addRelBtn(parents, 'Mother', mother);
    } else {
        parents.innerHTML = placeholder('Parents unknown.');
    }

    fillRelatives('dSpouses', person.spouses, (entry) => textOf(entry.relation) || 'Spouse',
        'No spouse or partner recorded.');
    fillRelatives('dChildren', person.children, () => 'Child', 'No children recorded.');

    const notes = listOf(person.notes).map(textOf).filter((note) => note !== '');
    const notesSection = document.getElementById('dNotesSection');
    if (notes.length) {
        document.getElementById('dNotes').innerHTML =
            notes.map((note) => '<p style="margin-bottom: 8px;">' + escapeHtml(note) + '</p>').join('');
        notesSection.style.display = 'block';
    } else {
        document.getElementById('dNotes').replaceChildren();
        notesSection.style.display = 'none';
    }

    modalOverlay.classList.add('open');
    return true;
}

function closeDrawer() {
    modalOverlay.classList.remove('open');
}

// --- Search -------------------------------------------------------------------------------

// The lower-case name and id of every record, made at the first search.
let searchKeys = null;

function searchIndex() {
    if (searchKeys === null) {
        searchKeys = PEOPLE.map((person) => ({
            person,
            name: textOf(person && person.fullName).toLowerCase(),
            id: textOf(person && person.id).toLowerCase(),
        }));
    }
    return searchKeys;
}

function hideSearch() {
    searchWaiting = false;
    searchDropdown.classList.remove('open');
}

function runSearch() {
    const query = searchInput.value.trim().toLowerCase();
    if (!query) {
        hideSearch();
        return;
    }
    if (!allPeopleIn) {
        searchWaiting = true;  // answered by receivePeople
        return;
    }
    const hits = [];
    for (const entry of searchIndex()) {
        if (entry.name.includes(query) || entry.id.includes(query)) {
            hits.push(entry.person);
            if (hits.length === SEARCH_LIMIT) break;
        }
    }
    if (hits.length === 0) {
        searchDropdown.innerHTML = '<div class="search-item" style="color: var(--text-muted);">No persons found</div>';
    } else {
        searchDropdown.innerHTML = hits.map((person) =>
            '<div class="search-item" data-handle="' + escapeHtml(person.handle) + '">' +
            '<strong>' + escapeHtml(person.fullName) + '</strong> ' +
            '<span style="color: var(--text-muted); font-size: 0.75rem;">(' + escapeHtml(person.lifeSpan) + ')</span>' +
            '</div>').join('');
    }
    searchDropdown.classList.add('open');
}

// --- Start --------------------------------------------------------------------------------

btnBack.addEventListener('click', goBack);
btnHome.addEventListener('click', resetToRoot);
document.getElementById('drawerClose').addEventListener('click', closeDrawer);
modalOverlay.addEventListener('click', (event) => {
    if (event.target === modalOverlay) closeDrawer();
});
document.getElementById('btnMakeRoot').addEventListener('click', () => {
    closeDrawer();
    if (selectedPersonHandle !== null) navigateTo(selectedPersonHandle);
});

if (searchInput && searchDropdown) {
    searchInput.addEventListener('input', runSearch);
    searchDropdown.addEventListener('click', (event) => {
        const item = event.target.closest('.search-item[data-handle]');
        if (!item) return;
        searchInput.value = '';
        hideSearch();
        showDetails(item.dataset.handle);
    });
    document.addEventListener('click', (event) => {
        if (!event.target.closest('.header-search')) hideSearch();
    });
}

renderTree(INITIAL_ROOT_HANDLE);

// Takes every record from the JSON text of the page's data element: PEOPLE and byHandle then
// hold them all, and what was drawn or asked before is brought up to date.
function receivePeople(text) {
    let all = null;
    try {
        all = JSON.parse(text);
    } catch {
        all = null;  // cannot happen with a generated page; the first records stay
    }
    if (Array.isArray(all)) {
        PEOPLE.length = 0;
        for (const person of all) PEOPLE.push(person);
        indexPeople();
    }
    allPeopleIn = true;
    searchKeys = null;
    if (chartIncomplete) renderTree(currentRootHandle);
    if (drawerIncomplete && modalOverlay.classList.contains('open') && selectedPersonHandle !== null) {
        showDetails(selectedPersonHandle);
    }
    if (searchWaiting && searchInput && searchDropdown) runSearch();
}
