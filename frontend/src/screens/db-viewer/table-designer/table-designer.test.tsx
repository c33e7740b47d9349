import { render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import type { JsonObject } from '../../../ipc';
import { installFakeTransport, rejectWith, resetTransport } from '../../../test/ipc';
import { changes, resetViewerStores, tabs, tree } from '../../../test/viewer';
import { ObjectEditorTab } from '../object-editor/ObjectEditorTab';

const column = (name: string, type: string, isPk = false): JsonObject => ({
  name,
  type,
  nullable: !isPk,
  default: null,
  is_pk: isPk,
});

describe('the table designer reorder', () => {
  beforeEach(() => {
    resetViewerStores();
    tree().populate(['db'], ['public'], []);
    changes().setStagingTarget('c1', 'db');
  });
  afterEach(() => resetTransport());

  it('is blocked when its readiness cannot be read, and says why', async () => {
    installFakeTransport({
      get_table_rebuild_readiness: rejectWith('Connection not found'),
      get_table_foreign_keys: [],
      build_rebuild_script: 'CREATE TABLE x ();',
    });
    const opened = [column('id', 'int4', true), column('name', 'text')];
    tabs().openFormTab('table', 'public', 't', 'Edit Table', 'Edit t', 'edit', {
      schema: 'public',
      name: 't',
      action: { op: 'edit', columns: [opened[1], opened[0]], old_columns: opened },
    } as JsonObject);
    const tab = tabs().tabs.find((t) => t.id === tabs().activeTabId);
    if (!tab) throw new Error('no tab');
    render(<ObjectEditorTab connectionId="c1" tab={tab} />);
    expect((await screen.findByRole('status')).textContent).toBe(
      'Cannot reorder: Connection not found. Use the Query tab with pg_dump for these tables.',
    );
    await waitFor(() => expect(screen.getByRole('button', { name: 'Stage' })).toHaveProperty('disabled', true));
  });
});
