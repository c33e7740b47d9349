// Puts the viewer's stores back to their first state between tests.
import { usePendingChangesStore } from '../stores/pending-changes-store';
import { useQueryTabsStore } from '../stores/query-tabs-store';
import { useViewerSessionStore } from '../stores/viewer-session-store';
import { useViewerTreeStore } from '../stores/viewer-tree-store';

export function resetViewerStores(): void {
  useViewerTreeStore.getState().reset();
  useQueryTabsStore.getState().reset();
  usePendingChangesStore.getState().reset();
  useViewerSessionStore.setState({ connectionError: null, passwordPromptOpen: false, session: null });
}

export const tree = () => useViewerTreeStore.getState();
export const tabs = () => useQueryTabsStore.getState();
export const changes = () => usePendingChangesStore.getState();
export const session = () => useViewerSessionStore.getState();
