import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { JsonObject } from '../../../ipc';
import { defaultObjectParams, dropObjectParams } from '../../../lib/object-requests';
import { useQueryTabsStore } from '../../../stores/query-tabs-store';
import { installFakeTransport, rejectWith, resetTransport, type FakeTransport } from '../../../test/ipc';
import { changes, resetViewerStores, tabs, tree } from '../../../test/viewer';
import { ObjectEditorTab } from './ObjectEditorTab';

function openForm(kind: string, params: JsonObject, mode = 'create', description = 'Create sequence'): string {
  tabs().openFormTab(kind, 'public', '', `Create ${kind}`, description, mode, params);
  return tabs().activeTabId ?? '';
}

function Shown({ id }: { id: string }) {
  const tab = tabs().tabs.find((t) => t.id === id);
  return tab ? <ObjectEditorTab connectionId="c1" tab={tab} /> : null;
}

/** The tab as the viewer shows it: drawn again whenever its form changes. */
function Live({ id }: { id: string }) {
  const tab = useQueryTabsStore((s) => s.tabs.find((t) => t.id === id));
  return tab ? <ObjectEditorTab connectionId="c1" tab={tab} /> : null;
}

const stage = () => screen.getByRole('button', { name: 'Stage' });

describe('ObjectEditorTab', () => {
  let fake: FakeTransport;
  beforeEach(() => {
    resetViewerStores();
    tree().populate(['db'], ['public', 'app'], []);
    changes().setStagingTarget('c1', 'db');
  });
  afterEach(() => resetTransport());

  it('stages each statement with its position, then closes; one statement keeps the bare description', async () => {
    fake = installFakeTransport({ build_object_ddl: ['S1', 'S2', 'S3'] });
    const id = openForm('sequence', { ...defaultObjectParams('sequence', { schema: 'public' }, 'create'), name: 's' });
    render(<Shown id={id} />);
    await waitFor(() => expect(stage()).toHaveProperty('disabled', false));
    fireEvent.click(stage());
    await waitFor(() => expect(tabs().tabs).toHaveLength(0));
    expect(changes().changesQueue.map((c) => [c.type, c.sql, c.description])).toEqual([
      ['ddl', 'S1', 'Create sequence (1/3)'],
      ['ddl', 'S2', 'Create sequence (2/3)'],
      ['ddl', 'S3', 'Create sequence (3/3)'],
    ]);

    fake.answer({ build_object_ddl: ['ONE'] });
    const next = openForm('sequence', {
      ...defaultObjectParams('sequence', { schema: 'public' }, 'create'),
      name: 't',
    });
    render(<Shown id={next} />);
    await waitFor(() =>
      expect(screen.getAllByRole('button', { name: 'Stage' }).at(-1)).toHaveProperty('disabled', false),
    );
    fireEvent.click(screen.getAllByRole('button', { name: 'Stage' }).at(-1) as HTMLElement);
    await waitFor(() => expect(changes().changesQueue.at(-1)?.description).toBe('Create sequence'));
  });

  it('a role form has one bar: one title, one view switch and one Stage', async () => {
    installFakeTransport({ build_object_ddl: ['CREATE ROLE "r"'], get_roles: [] });
    const id = openForm(
      'role',
      { ...defaultObjectParams('role', { schema: 'public' }, 'create'), name: 'r' },
      'create',
      'Create role',
    );
    render(<Shown id={id} />);
    await waitFor(() => expect(screen.getByTestId('role-form')).toBeTruthy());
    expect(screen.getAllByRole('button', { name: 'Stage' })).toHaveLength(1);
    expect(
      screen.getAllByText(/create role/i).filter((e) => e.textContent?.trim().toLowerCase() === 'create role'),
    ).toHaveLength(1);
  });

  it('drops an answer that comes after the params changed again', async () => {
    const waiting: ((v: string[]) => void)[] = [];
    fake = installFakeTransport({
      build_object_ddl: () => new Promise<string[]>((resolve) => waiting.push(resolve)),
    });
    const id = openForm('sequence', { ...defaultObjectParams('sequence', { schema: 'public' }, 'create'), name: 'a' });
    const { rerender } = render(<Shown id={id} />);
    await waitFor(() => expect(waiting).toHaveLength(1));
    act(() => tabs().updateFormTabParams(id, { ...(tabs().tabs[0]?.form?.params ?? {}), name: 'b' }));
    rerender(<Shown id={id} />);
    await waitFor(() => expect(waiting).toHaveLength(2));
    await act(async () => {
      waiting[1]?.(['NEWER']);
      await Promise.resolve();
      waiting[0]?.(['OLDER']);
      await Promise.resolve();
    });
    fireEvent.click(screen.getByRole('button', { name: 'SQL' }));
    expect(await screen.findByText('NEWER')).toBeTruthy();
    expect(screen.queryByText('OLDER')).toBeNull();
  });

  it('a form with a problem shows it at its field, builds nothing and cannot be staged', () => {
    fake = installFakeTransport({ build_object_ddl: ['X'] });
    const id = openForm('enum', { schema: 'public', name: 'bad;', action: { op: 'create', labels: ['a'] } });
    render(<Shown id={id} />);
    const name = screen.getByRole('group', { name: 'Name' });
    expect(within(name).getByRole('alert').textContent).toBe('Name contains forbidden character(s): ;');
    expect(stage()).toHaveProperty('disabled', true);
    expect(fake.callsOf('build_object_ddl')).toHaveLength(0);
  });

  it("shows the server's refusal in the error line and keeps Stage off", async () => {
    fake = installFakeTransport({ build_object_ddl: rejectWith('missing field `labels`') });
    const id = openForm('enum', { schema: 'public', name: 'e', action: { op: 'create', labels: ['a'] } });
    render(<Shown id={id} />);
    expect((await screen.findByTestId('object-editor-error')).textContent).toBe('missing field `labels`');
    expect(stage()).toHaveProperty('disabled', true);
  });

  const optional = [
    { kind: 'index', op: undefined, label: 'Predicate', key: 'predicate' },
    { kind: 'extension', op: 'create', label: 'Version', key: 'version' },
    { kind: 'trigger', op: 'create', label: 'When', key: 'when' },
    { kind: 'function', op: 'create_or_replace', label: 'Return type', key: 'return_type' },
    { kind: 'enum', op: 'add_value', label: 'Before', key: 'before', other: 'after' },
    { kind: 'enum', op: 'add_value', label: 'After', key: 'after', other: 'before' },
  ];
  it.each(optional)('$kind: $label keeps the text typed, and an emptied field sends null', (c) => {
    fake = installFakeTransport({ build_object_ddl: ['X'], get_functions: [], get_schema_graph: { tables: [] } });
    const action = { ...(c.op ? { op: c.op } : {}), ...(c.other ? { [c.other]: 'kept' } : {}) };
    const id = openForm(c.kind, { schema: 'public', name: 'n', action });
    render(<Live id={id} />);
    const actionNow = () => tabs().tabs.find((t) => t.id === id)?.form?.params.action as JsonObject;
    const box = screen.getByRole('textbox', { name: c.label });
    fireEvent.change(box, { target: { value: 'x' } });
    expect(actionNow()[c.key]).toBe('x');
    // A value goes before one label or after one, never both.
    if (c.other) expect(actionNow()[c.other]).toBeNull();
    fireEvent.change(box, { target: { value: '' } });
    expect(actionNow()[c.key]).toBeNull();
  });

  it('an edit the server cannot make in place previews the drop of the old object before the create', async () => {
    fake = installFakeTransport({
      build_object_ddl: (args: { params: JsonObject }) =>
        (args.params.action as JsonObject).op === 'drop' ? ['DROP INDEX old'] : ['CREATE INDEX new'],
    });
    const item = { schema: 'public', name: 'i', table: 't', is_unique: false, method: 'btree', columns: ['a'] };
    const params = defaultObjectParams('index', item, 'edit');
    tabs().openFormTab('index', 'public', 'i', 'Edit index', 'Edit i', 'edit', params, {
      params,
      drop: dropObjectParams('index', item),
    });
    render(<Shown id={tabs().activeTabId ?? ''} />);
    fireEvent.click(screen.getByRole('button', { name: 'SQL' }));
    expect(await screen.findByText(/DROP INDEX old\s*;\s*CREATE INDEX new/)).toBeTruthy();
  });
});
