import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { act, render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { useState } from 'react';
import { installFakeTransport, rejectWith, resetTransport, type FakeTransport } from '../../test/ipc';
import { useConnectionsStore } from '../../stores/connections-store';
import { useNotificationStore } from '../../stores/notification-store';
import { useSettingsStore } from '../../stores/settings-store';
import { initialUiState, useUiStore } from '../../stores/ui-store';
import { connection, folder, settings, tag } from '../../test/fixtures';
import type { Folder } from '../../ipc';
import { EditFolderDialog, NewFolderDialog } from './FolderDialogs';
import { MoveToFolderDialog } from './MoveToFolderDialog';
import { useDeletion, type DeletionRequest } from './deletion';
import { TagPicker } from './TagPicker';

const initialConnections = useConnectionsStore.getState();
let fake: FakeTransport;

beforeEach(() => {
  useConnectionsStore.setState(initialConnections, true);
  useUiStore.setState(initialUiState);
  useSettingsStore.setState({ settings: null });
  useNotificationStore.setState({ notifications: [] });
});
afterEach(() => resetTransport());

const toasts = () => useNotificationStore.getState().notifications.map((n) => [n.message, n.type]);

function folderAnswer(args: unknown) {
  const { input } = args as { input: { name: string; parent_id: string | null; tag_ids: string[] } };
  return folder('new', input.name, input.parent_id, input.tag_ids);
}

describe('NewFolderDialog', () => {
  it('creates inside the active folder with the chosen tags; Enter is Create', async () => {
    fake = installFakeTransport({ create_folder: folderAnswer });
    const onClose = vi.fn();
    render(
      <NewFolderDialog
        open
        onClose={onClose}
        activeFolder={folder('f1', 'Work')}
        tags={[tag('t1', 'prod'), tag('t2', 'eu')]}
      />,
    );
    expect(screen.getByText('Work')).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'eu' }));
    await userEvent.type(screen.getByPlaceholderText('Folder name'), '  Reports {Enter}');
    await waitFor(() => expect(onClose).toHaveBeenCalledTimes(1));
    expect(fake.callsOf('create_folder')[0]?.args).toEqual({
      input: { name: 'Reports', parent_id: 'f1', tag_ids: ['t2'] },
    });
    expect(useConnectionsStore.getState().folders.map((f) => f.name)).toEqual(['Reports']);
  });

  it('at the root makes a top-level folder and shows no tag picker without tags', async () => {
    fake = installFakeTransport({ create_folder: folderAnswer });
    render(<NewFolderDialog open onClose={() => {}} activeFolder={null} tags={[]} />);
    expect(screen.queryByText('Tags')).toBeNull();
    await userEvent.type(screen.getByPlaceholderText('Folder name'), 'Top');
    await userEvent.click(screen.getByRole('button', { name: 'Create' }));
    await waitFor(() => expect(fake.callsOf('create_folder')).toHaveLength(1));
    expect(fake.callsOf('create_folder')[0]?.args).toEqual({ input: { name: 'Top', parent_id: null, tag_ids: [] } });
  });

  it('refuses a blank name with a toast and stays open; a failure is logged and the dialog closes', async () => {
    fake = installFakeTransport({ create_folder: rejectWith('name is required and must be 100 chars or fewer') });
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    const onClose = vi.fn();
    render(<NewFolderDialog open onClose={onClose} activeFolder={null} tags={[]} />);
    await userEvent.type(screen.getByPlaceholderText('Folder name'), '   {Enter}');
    expect(toasts()).toEqual([['Name must not be empty', 'error']]);
    expect(onClose).not.toHaveBeenCalled();
    expect(fake.calls).toHaveLength(0);
    await userEvent.type(screen.getByPlaceholderText('Folder name'), 'x{Enter}');
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(log).toHaveBeenCalledWith('Failed to create folder:', 'name is required and must be 100 chars or fewer');
  });

  it('empties the name each time it opens', async () => {
    installFakeTransport({});
    function Host() {
      const [open, setOpen] = useState(true);
      return (
        <>
          <button type="button" onClick={() => setOpen((o) => !o)}>
            toggle
          </button>
          <NewFolderDialog open={open} onClose={() => setOpen(false)} activeFolder={null} tags={[]} />
        </>
      );
    }
    render(<Host />);
    await userEvent.type(screen.getByPlaceholderText('Folder name'), 'draft');
    await userEvent.keyboard('{Escape}');
    await userEvent.click(screen.getByRole('button', { name: 'toggle' }));
    expect(screen.getByPlaceholderText<HTMLInputElement>('Folder name').value).toBe('');
  });
});

describe('EditFolderDialog', () => {
  it('starts from the folder and keeps its parent', async () => {
    const f = folder('f2', 'Old', 'f1', ['t1']);
    useConnectionsStore.setState({ folders: [folder('f1', 'Parent'), f] });
    fake = installFakeTransport({
      update_folder: (a: unknown) => ({ ...f, ...(a as { input: Partial<Folder> }).input }),
    });
    const onClose = vi.fn();
    render(<EditFolderDialog open folder={f} onClose={onClose} tags={[tag('t1', 'prod'), tag('t2', 'eu')]} />);
    const field = screen.getByPlaceholderText<HTMLInputElement>('Folder name');
    expect(field.value).toBe('Old');
    expect(screen.getByRole('button', { name: 'prod' }).getAttribute('aria-pressed')).toBe('true');
    await userEvent.clear(field);
    await userEvent.type(field, 'New');
    await userEvent.click(screen.getByRole('button', { name: 'prod' }));
    await userEvent.click(screen.getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(fake.callsOf('update_folder')[0]?.args).toEqual({
      id: 'f2',
      input: { name: 'New', parent_id: 'f1', tag_ids: [] },
    });
  });
});

describe('MoveToFolderDialog', () => {
  const folders = [folder('a', 'A'), folder('b', 'B', 'a'), folder('c', 'C', 'b'), folder('d', 'D')];

  it('offers root and every folder but the moved folder and its subtree; Move waits for a choice', async () => {
    useConnectionsStore.setState({ folders, connections: [connection('x', 'X')] });
    useUiStore.setState({ selectedItemIds: ['b', 'x'] });
    fake = installFakeTransport({ update_connection: null, update_folder: null });
    const onClose = vi.fn();
    render(<MoveToFolderDialog open onClose={onClose} selectedIds={['b', 'x']} folders={folders} />);
    expect(screen.getByRole('dialog', { name: 'Move 2 items to folder' })).toBeTruthy();
    const list = screen.getByRole('list', { name: 'Folders' });
    expect([...list.querySelectorAll('button')].map((b) => b.textContent)).toEqual(['Root (no folder)', 'A', 'D']);
    const move = screen.getByRole('button', { name: 'Move' });
    expect(move.hasAttribute('disabled')).toBe(true);
    await userEvent.click(screen.getByRole('button', { name: 'Root (no folder)' }));
    expect(move.hasAttribute('disabled')).toBe(false);
    await userEvent.click(screen.getByRole('button', { name: 'D' }));
    await userEvent.click(move);
    await waitFor(() => expect(onClose).toHaveBeenCalled());
    expect(fake.callsOf('update_connection')[0]?.args).toMatchObject({ id: 'x', input: { folder_id: 'd' } });
    expect(fake.callsOf('update_folder')[0]?.args).toEqual({
      id: 'b',
      input: { name: 'B', parent_id: 'd', tag_ids: [] },
    });
    expect(useUiStore.getState().selectedItemIds).toEqual([]);
  });

  it('says "item" for one', () => {
    installFakeTransport({});
    render(<MoveToFolderDialog open onClose={() => {}} selectedIds={['x']} folders={folders} />);
    expect(screen.getByRole('heading', { name: 'Move 1 item to folder' })).toBeTruthy();
  });
});

describe('deletion', () => {
  function Host({ request }: { request: DeletionRequest }) {
    const { requestDeletion, deletionDialog } = useDeletion();
    return (
      <>
        <button type="button" onClick={() => requestDeletion(request)}>
          delete
        </button>
        {deletionDialog}
      </>
    );
  }

  const cases: { name: string; request: DeletionRequest; title: string; message: string }[] = [
    {
      name: 'selection',
      request: { kind: 'selection', ids: ['f', 'c1', 'c2'] },
      title: 'Delete Items',
      message: 'Are you sure you want to delete 3 items?',
    },
    {
      name: 'folder',
      request: { kind: 'folder', folder: { id: 'f', name: 'Work' } },
      title: 'Delete Folder',
      message:
        'Are you sure you want to delete "Work"? Any items inside this folder will be moved to the parent folder.',
    },
    {
      name: 'connection',
      request: { kind: 'connection', connection: { id: 'c1', name: 'Prod' } },
      title: 'Delete Connection',
      message: 'Are you sure you want to delete "Prod"?',
    },
  ];
  for (const c of cases) {
    it(`asks before deleting a ${c.name} while settings are not loaded; Cancel sends nothing`, async () => {
      fake = installFakeTransport({});
      render(<Host request={c.request} />);
      await userEvent.click(screen.getByRole('button', { name: 'delete' }));
      expect(screen.getByRole('heading', { name: c.title })).toBeTruthy();
      expect(screen.getByText(c.message)).toBeTruthy();
      await userEvent.click(screen.getByRole('button', { name: 'Cancel' }));
      expect(fake.calls).toHaveLength(0);
    });
  }

  it('deletes a selection one by one, folders as folders, going on after a failure', async () => {
    useConnectionsStore.setState({
      folders: [folder('f', 'F')],
      connections: [connection('c1', 'One', { folder_id: 'f' }), connection('c2', 'Two')],
    });
    useUiStore.setState({ selectedItemIds: ['f', 'c1', 'c2'] });
    const log = vi.spyOn(console, 'error').mockImplementation(() => {});
    fake = installFakeTransport({
      delete_folder: null,
      delete_connection: (a: unknown) => {
        if ((a as { id: string }).id === 'c1') throw 'database is locked';
        return null;
      },
      delete_connection_password: null,
    });
    render(<Host request={{ kind: 'selection', ids: ['f', 'c1', 'c2'] }} />);
    await userEvent.click(screen.getByRole('button', { name: 'delete' }));
    await userEvent.click(screen.getByRole('button', { name: 'Delete' }));
    await waitFor(() => expect(useUiStore.getState().selectedItemIds).toEqual([]));
    expect(
      fake.calls
        .filter((c) => c.cmd.startsWith('delete_folder') || c.cmd === 'delete_connection')
        .map((c) => [c.cmd, c.args]),
    ).toEqual([
      ['delete_folder', { id: 'f' }],
      ['delete_connection', { id: 'c1' }],
      ['delete_connection', { id: 'c2' }],
    ]);
    expect(log).toHaveBeenCalledWith('Failed to delete item:', 'database is locked');
    expect(useConnectionsStore.getState().connections.map((c) => c.id)).toEqual(['c1']);
  });

  it('with confirmation off deletes the active folder at once and returns to the root', async () => {
    useSettingsStore.setState({ settings: settings({ confirm_before_delete: false }) });
    useConnectionsStore.setState({
      folders: [folder('p', 'P'), folder('f', 'F', 'p')],
      connections: [connection('c', 'C', { folder_id: 'f' })],
    });
    useUiStore.setState({ activeFolderId: 'f' });
    fake = installFakeTransport({ delete_folder: null });
    render(<Host request={{ kind: 'folder', folder: { id: 'f', name: 'F' } }} />);
    await userEvent.click(screen.getByRole('button', { name: 'delete' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    await waitFor(() => expect(useUiStore.getState().activeFolderId).toBeNull());
    expect(useConnectionsStore.getState().connections[0]?.folder_id).toBe('p');
  });
});

describe('TagPicker', () => {
  function Host() {
    const tags = useConnectionsStore((s) => s.tags);
    const [chosen, setChosen] = useState<string[]>([]);
    return (
      <TagPicker
        tags={tags}
        selectedIds={chosen}
        onToggle={(id) => setChosen((c) => (c.includes(id) ? c.filter((x) => x !== id) : [...c, id]))}
      />
    );
  }

  it('filters by name, case-insensitively, and says when nothing matches', async () => {
    installFakeTransport({});
    useConnectionsStore.setState({ tags: [tag('1', 'Production'), tag('2', 'staging')] });
    render(<Host />);
    await userEvent.type(screen.getByPlaceholderText('Search tags...'), ' PROD ');
    expect(screen.getByRole('button', { name: 'Production' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'staging' })).toBeNull();
    await userEvent.type(screen.getByPlaceholderText('Search tags...'), 'zzz');
    expect(screen.getByText('No tags match your search.')).toBeTruthy();
  });

  it('creates the first tag with the default colour and chooses it', async () => {
    fake = installFakeTransport({
      create_tag: (a: unknown) => ({
        ...(a as { input: { name: string; color: string } }).input,
        id: 'new',
        created_at: 'x',
      }),
    });
    render(<Host />);
    expect(screen.getByText(/No tags yet\./)).toBeTruthy();
    await userEvent.click(screen.getByRole('button', { name: 'Create first tag' }));
    await userEvent.type(screen.getByPlaceholderText('Tag name'), 'prod{Enter}');
    await waitFor(() => expect(screen.getByRole('button', { name: 'prod' }).getAttribute('aria-pressed')).toBe('true'));
    expect(fake.callsOf('create_tag')[0]?.args).toEqual({ input: { name: 'prod', color: '#8b5cf6' } });
    expect(screen.queryByPlaceholderText('Tag name')).toBeNull();
  });

  it('keeps the creator open when creating fails', async () => {
    installFakeTransport({ create_tag: rejectWith('UNIQUE constraint failed: tags.name') });
    render(<Host />);
    await userEvent.click(screen.getByRole('button', { name: 'Create first tag' }));
    await userEvent.click(screen.getByRole('radio', { name: '#22c55e' }));
    await userEvent.type(screen.getByPlaceholderText('Tag name'), 'x');
    await act(async () => {
      await userEvent.click(screen.getByRole('button', { name: 'Create' }));
    });
    expect(screen.getByPlaceholderText('Tag name')).toBeTruthy();
  });
});
